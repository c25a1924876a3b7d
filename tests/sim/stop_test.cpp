// Stop and Close: they return only after the last delivery has returned,
// also when called concurrently, and they may be called from a callback.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim_support.h"

namespace simtest {
namespace {

using SimStopTest = SimTest;

// Holds the first callback until released.
class Gate {
 public:
  // Only the first call blocks. used_ is set under the mutex, so later callbacks pass straight
  // through, even while the first is still held.
  void Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (used_) return;
    used_ = true;
    entered_ = true;
    changed_.notify_all();
    // Waiting gives up the mutex, which lets WaitEntered, Finished and Release run meanwhile. If
    // Release came first, the predicate already holds and nothing blocks.
    changed_.wait(lock, [this] { return released_; });
    finished_ = true;
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kTimeout, [this] { return entered_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool Finished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return finished_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool used_ = false, entered_ = false, released_ = false, finished_ = false;
};

struct StopCase {
  const char* name;
  bool explicitDelivery;  // the held frame comes from qel_sim_deliver on another thread
  bool close;             // the callers close instead of stopping
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class SimStopWaitTest : public SimTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SimStopWaitTest, ConcurrentCallersReturnOnlyAfterTheHeldCallback) {
  const StopCase& c = GetParam();
  Setup("type=5,fps=1000");
  Gate gate;
  std::atomic<int> returned{0};
  // Counts callers that came back while the gate was still holding the callback; it must stay 0.
  std::atomic<int> early{0};
  std::atomic<int> calling{0};
  std::thread deliverer;
  std::vector<std::thread> stoppers;
  // Declared after the gate, counters and threads, so it runs before they are destroyed. The gate
  // opens first, since the joins would otherwise wait on callers that wait on the held callback.
  const ScopeExit cleanup([&] {
    gate.Release();
    for (std::thread& t : stoppers) t.join();
    if (deliverer.joinable()) deliverer.join();
    CloseAllCameras();
  });

  FrameCollector& frames = NewCollector();
  frames.SetHook([&](const Delivery&) { gate.Hold(); });
  ASSERT_EQ(frames.Register(0, {1}), 0);
  if (c.explicitDelivery) {
    // Pausing leaves qel_sim_deliver as the source of the held frame.
    ASSERT_EQ(qel_sim_pause(0), 0);
  }
  ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
  // Runs on its own thread because the held callback would block the test thread.
  if (c.explicitDelivery) deliverer = std::thread([] { qel_sim_deliver(0, 1); });
  ASSERT_TRUE(gate.WaitEntered());

  for (int i = 0; i < 2; ++i) {
    stoppers.emplace_back([&] {
      ++calling;
      const int32_t r = c.close ? QEL_USBIO_API_Close(0) : QEL_USBIO_API_Stop(0);
      // Checked right after the call returns: finished_ is set as the last step of Hold, so false
      // here means the callback was still held.
      if (!gate.Finished()) ++early;
      if (r == 0 || r == QEL_SIM_E_NOT_OPEN) ++returned;  // the second Close finds it closed
    });
  }
  // Both callers are on their way and acquisition is told to end ...
  ASSERT_TRUE(WaitUntil([&] {
    // Starts at 1 so that a read which leaves it untouched does not pass for a stopped camera.
    int32_t running = 1;
    qel_sim_get_prop(0, 56, &running);
    return calling.load() == 2 && running == 0;
  }));
  // ... but none may return while the callback is held.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (std::chrono::steady_clock::now() < end) ASSERT_EQ(returned.load() + early.load(), 0);
  gate.Release();
  for (std::thread& t : stoppers) t.join();
  // Emptied so that the cleanup does not join the same threads again, which would throw.
  stoppers.clear();
  EXPECT_EQ(early.load(), 0);
  EXPECT_EQ(returned.load(), 2);
  EXPECT_EQ(qel_sim_delivering(0), 0);
}

const StopCase kStopCases[] = {
    {"StopDeliveryThread", false, false},
    {"CloseDeliveryThread", false, true},
    {"StopExplicitDelivery", true, false},
    {"CloseExplicitDelivery", true, true},
};
INSTANTIATE_TEST_SUITE_P(Callers, SimStopWaitTest, testing::ValuesIn(kStopCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct InsideCase {
  const char* name;
  bool close;
};

void PrintTo(const InsideCase& c, std::ostream* os) { *os << c.name; }

class SimInsideCallbackTest : public SimTest, public ::testing::WithParamInterface<InsideCase> {};

TEST_P(SimInsideCallbackTest, EndsDeliveryAndTheCameraCanRunAgain) {
  const InsideCase& c = GetParam();
  Setup("type=5,fps=1000");
  // -100 marks that the hook has not made its call yet.
  std::atomic<int32_t> result{-100};
  std::atomic<int> readableAfter{-1};
  const ScopeExit closeFirst(CloseAllCameras);  // the hook uses `result`
  FrameCollector& frames = NewCollector();
  frames.SetHook([&](const Delivery& d) {
    if (d.word != 3) return;
    result = c.close ? QEL_USBIO_API_Close(0) : QEL_USBIO_API_Stop(0);
    // Byte 5 is channel 2 of pixel (1, 0), so frame 3 should give 1 + 0 + 3 = 4.
    readableAfter = d.buffer[3 * 1 + 2];  // the frame's buffer outlives a Close made here
  });
  // Two kinds make the dropped delivery visible: frames 1 and 2 reach both and frame 3 only the
  // first, so 2 + 2 + 1 = 5 are recorded.
  ASSERT_EQ(frames.Register(0, {1, 2}), 0);
  ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
  ASSERT_TRUE(WaitUntil([&] { return result.load() != -100; }));
  EXPECT_EQ(result.load(), 0);
  // A set result is not enough to go on: the hook stores it before it reads the buffer, and the
  // collector records the delivery only after the hook. Without this wait the count could still be
  // 4.
  ASSERT_TRUE(WaitUntil([] { return qel_sim_delivering(0) == 0; }));
  EXPECT_EQ(readableAfter.load(), Pattern8(true, 2, 1, 0, 3));
  // Frame 3 went to kind 1 only: the rest of the period was dropped.
  EXPECT_EQ(frames.Count(), 5u);
  // At 1000 frames per second, 30 ms would be time for many further deliveries if the camera were
  // still running.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
  while (std::chrono::steady_clock::now() < end) ASSERT_EQ(frames.Count(), 5u);

  int32_t running = -1;
  // After a Close the camera is opened and kind 1 registered again; after a Stop the second run
  // uses the registrations already made.
  if (c.close) {
    EXPECT_EQ(QEL_USBIO_API_GetReg(0, 56, &running), QEL_SIM_E_NOT_OPEN);
    ASSERT_EQ(QEL_USBIO_API_Open(0), 0);
    ASSERT_EQ(frames.Register(0, {1}), 0);
  } else {
    EXPECT_EQ(Reg(0, 56), 0);
  }
  result = -100;
  // Left in place, the hook would end the second run as well at a delivery with word 3.
  frames.SetHook(nullptr);
  ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
  // The collector still holds the 5 earlier deliveries, so 10 means 5 new ones.
  ASSERT_TRUE(frames.WaitForCount(10));
  ASSERT_EQ(QEL_USBIO_API_Close(0), 0);
}

const InsideCase kInsideCases[] = {{"Stop", false}, {"Close", true}};
INSTANTIATE_TEST_SUITE_P(Calls, SimInsideCallbackTest, testing::ValuesIn(kInsideCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimStopTest, CallbackMayNotStartOrWaitOnItsOwnCamera) {
  Setup("type=5,fps=1000");
  std::atomic<int32_t> start{-100}, deliver{-100}, wait{-100};
  // Declared after the atomics, so the camera is closed before the hook's captured variables go
  // away.
  const ScopeExit closeFirst(CloseAllCameras);
  FrameCollector& frames = NewCollector();
  frames.SetHook([&](const Delivery& d) {
    if (d.word != 1) return;
    start = QEL_USBIO_API_Start(0);
    deliver = qel_sim_deliver(0, 1);
    wait = qel_sim_wait_frames(0, 1000000, 10000);
  });
  ASSERT_EQ(frames.Register(0, {1}), 0);
  ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
  // A delivery is recorded only after its hook has returned, so the results of frame 1 are stored
  // by now. Reaching 3 also shows that the refused calls did not end the delivery.
  ASSERT_TRUE(frames.WaitForCount(3));
  ASSERT_EQ(QEL_USBIO_API_Stop(0), 0);
  EXPECT_EQ(start.load(), QEL_SIM_E_CALLBACK);
  EXPECT_EQ(deliver.load(), -1);
  EXPECT_EQ(wait.load(), -1);
}

}  // namespace
}  // namespace simtest
