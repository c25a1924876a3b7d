// Frame delivery: pattern, formats per kind, geometry of the frames, frame
// words, regions, buffers, trigger modes and the frame period.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim_support.h"

namespace simtest {
namespace {

using Clock = std::chrono::steady_clock;
using SimDeliveryTest = SimTest;

// The low 28 bits of a frame word are the frame number and the top 4 bits are the region, counted
// from 0. The word 0x20000001 is frame 1 of region 2.
constexpr uint32_t kNumber = 0x0FFFFFFFu;

uint32_t Number(const Delivery& d) { return d.word & kNumber; }
uint32_t Region(const Delivery& d) { return d.word >> 28; }

// Nothing may arrive within a window of many frame periods.
void ExpectNoFrameFor(FrameCollector& frames, size_t count, std::chrono::milliseconds window) {
  // The count is polled about once a millisecond until the window ends. A failed ASSERT leaves
  // only this helper, so the calling test carries on with its next statement.
  const auto end = Clock::now() + window;
  while (Clock::now() < end) {
    ASSERT_EQ(frames.Count(), count);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

struct FormatCase {
  const char* description;
  bool colour;
  Format frame;  // kinds 0 and 1
  Format raw;    // kind 2
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.description; }

class SimPatternTest : public SimTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(SimPatternTest, EveryKindGetsItsFormatWithTheExactPattern) {
  const FormatCase& c = GetParam();
  Setup(c.description);
  ASSERT_EQ(QEL_USBIO_API_SetMode(0, 1), 0);  // 640 x 480
  FrameCollector& frames = NewCollector();
  // The copies are sized for 16-bit colour, the largest format in the table, so any row's frames
  // fit. Six copies cover two frames in three kinds.
  frames.CopyFrames(FrameBytes(Format::kBgr16, 640, 480), 6);
  ASSERT_EQ(frames.Register(0, {0, 1, 2}), 0);
  ASSERT_EQ(qel_sim_deliver(0, 2), 2);  // the camera is stopped: frames 1 and 2

  const std::vector<Delivery> d = frames.Deliveries();
  ASSERT_EQ(d.size(), 6u);
  for (size_t i = 0; i < d.size(); ++i) {
    SCOPED_TRACE("delivery " + std::to_string(i) + ", kind " + std::to_string(d[i].kind));
    // The kinds of one frame arrive in ascending order before the next frame begins. Delivery 4 is
    // therefore kind 1 of frame 2, as 4 % 3 is 1 and 4 / 3 + 1 is 2.
    EXPECT_EQ(d[i].kind, static_cast<int>(i % 3));
    EXPECT_EQ(d[i].word, i / 3 + 1);
    EXPECT_EQ(CheckPattern(d[i].copy, d[i].kind == 2 ? c.raw : c.frame, c.colour, 640, 480,
                           Number(d[i])),
              "");
  }
}

// With bits=16, color16 decides the format: 1 gives 16-bit colour to all kinds, while 0 gives
// 8-bit colour to kinds 0 and 1 and plain 16-bit samples to kind 2. Without the key, type 1
// behaves as 1 and type 4 as 0. Whether the pattern is coloured depends on the type alone.
const FormatCase kFormats[] = {
    {"type=1", true, Format::kBgr8, Format::kBgr8},
    {"type=4", false, Format::kBgr8, Format::kBgr8},
    {"type=1,bits=16", true, Format::kBgr16, Format::kBgr16},
    {"type=4,bits=16,color16=1", false, Format::kBgr16, Format::kBgr16},
    {"type=4,bits=16", false, Format::kBgr8, Format::kSample16},
    {"type=1,bits=16,color16=0", true, Format::kBgr8, Format::kSample16},
    {"type=1,color16=0", true, Format::kBgr8, Format::kBgr8},  // 55 matters only with 120
};
INSTANTIATE_TEST_SUITE_P(Formats, SimPatternTest, testing::ValuesIn(kFormats));

// The frame's size follows mode, window and reduction; a wrong size shows as
// a pattern that does not line up.
TEST_F(SimDeliveryTest, FramesHaveTheSizeOfTheGeometry) {
  struct SizeCase {
    const char* description;
    // It returns void so that the lambdas may use ASSERT macros. It runs after Setup because it
    // needs the open camera.
    std::function<void()> setup;
    int32_t width, height;
  };
  // Reduction 3 divides each side by four, so 2592 x 1944 becomes 648 x 486. Reduction 1 halves
  // and rounds down, so 1001 x 603 becomes 500 x 301.
  const SizeCase cases[] = {
      {"type=1", [] {}, 2592, 1944},
      {"type=1", [] { ASSERT_EQ(QEL_USBIO_API_SetResolution(0, 640, 480, 16, 8), 0); }, 640, 480},
      {"type=1", [] { ASSERT_EQ(QEL_USBIO_API_SetBinSkip(0, 2592, 1944, 3, 0), 0); }, 648, 486},
      {"type=1",
       [] {
         ASSERT_EQ(QEL_USBIO_API_SetResolution(0, 1001, 603, 7, 9), 0);
         ASSERT_EQ(QEL_USBIO_API_SetBinSkip(0, 1001, 603, 1, 1), 0);
       },
       500, 301},
      {"type=5", [] { ASSERT_EQ(QEL_USBIO_API_SetMode(0, 0), 0); }, 320, 240},
      {"type=12", [] {}, 3840, 2748},
  };  // all colour models
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.description << " " << c.width << "x" << c.height);
    Setup(c.description);
    c.setup();
    FrameCollector& frames = NewCollector();
    frames.CopyFrames(FrameBytes(Format::kBgr8, c.width, c.height), 1);
    ASSERT_EQ(frames.Register(0, {1}), 0);
    ASSERT_EQ(qel_sim_deliver(0, 1), 1);
    ASSERT_EQ(frames.Count(), 1u);
    const Delivery d = frames.Deliveries()[0];
    EXPECT_EQ(CheckPattern(d.copy, Format::kBgr8, true, c.width, c.height, Number(d)), "");
    // The next case configures another camera, which is refused while this one is open.
    QEL_USBIO_API_Close(0);
  }
}

TEST_F(SimDeliveryTest, FramesAreNumberedFromOneAfterEachStartAndWrapPastZero) {
  Setup("type=5,fps=1000");
  ASSERT_EQ(QEL_USBIO_API_SetMode(0, 0), 0);
  FrameCollector& frames = NewCollector();
  ASSERT_EQ(frames.Register(0, {1}), 0);
  for (int run = 0; run < 2; ++run) {
    // The collector keeps the deliveries of both runs, so the second run is checked from this
    // index on. Its first frame must have number 1 again.
    const size_t before = frames.Count();
    ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
    ASSERT_TRUE(frames.WaitForCount(before + 200));
    ASSERT_EQ(QEL_USBIO_API_Stop(0), 0);
    const std::vector<Delivery> d = frames.Deliveries();
    for (size_t i = before; i < d.size(); ++i) {
      ASSERT_EQ(d[i].word, i - before + 1) << "run " << run;  // region 0, no gap
    }
  }

  // The setting is the last number used, so the next frame gets the largest 28-bit number and the
  // one after it gets 1, because 0 is skipped. The refused call below must leave this setting as
  // it is.
  ASSERT_EQ(qel_sim_set_frame_number(0, kNumber - 1), 0);
  EXPECT_EQ(qel_sim_set_frame_number(0, kNumber + 1), -1);
  const size_t before = frames.Count();
  ASSERT_EQ(qel_sim_deliver(0, 3), 3);
  const std::vector<Delivery> d = frames.Deliveries();
  ASSERT_EQ(d.size(), before + 3);
  EXPECT_EQ(d[before].word, kNumber);
  EXPECT_EQ(d[before + 1].word, 1u);
  EXPECT_EQ(d[before + 2].word, 2u);
}

TEST_F(SimDeliveryTest, KindsGetTheirOwnContextAndBuffersOnOneThread) {
  Setup("type=5,fps=200");
  FrameCollector& frames = NewCollector();
  ASSERT_EQ(frames.Register(0, {0, 1, 2}), 0);
  ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
  ASSERT_TRUE(frames.WaitForCount(9));
  ASSERT_EQ(QEL_USBIO_API_Stop(0), 0);
  std::vector<Delivery> d = frames.Deliveries();
  const std::thread::id deliveryThread = d[0].thread;
  EXPECT_NE(deliveryThread, std::this_thread::get_id());
  std::set<const uint8_t*> buffers[3];
  // Three deliveries make one frame. The bound leaves out an incomplete group at the end, which
  // keeps d[i + kind] inside the vector.
  for (size_t i = 0; i + 2 < d.size(); i += 3) {
    for (int kind = 0; kind < 3; ++kind) {
      const Delivery& k = d[i + kind];
      EXPECT_EQ(k.kind, kind);
      EXPECT_EQ(k.context, frames.ContextOf(kind));
      EXPECT_EQ(k.word, d[i].word);
      EXPECT_EQ(k.thread, deliveryThread);
      buffers[kind].insert(k.buffer);
    }
  }
  // The sets are compared pair by pair: no buffer may ever have served two kinds, even in
  // different frames.
  for (int a = 0; a < 3; ++a) {
    for (int b = a + 1; b < 3; ++b) {
      for (const uint8_t* p : buffers[a]) EXPECT_EQ(buffers[b].count(p), 0u);
    }
  }

  // qel_sim_deliver delivers on the calling thread.
  const size_t before = frames.Count();
  ASSERT_EQ(qel_sim_deliver(0, 1), 1);
  d = frames.Deliveries();
  ASSERT_EQ(d.size(), before + 3);
  EXPECT_EQ(d.back().thread, std::this_thread::get_id());

  // An unregistered kind gets nothing more.
  ASSERT_EQ(QEL_USBIO_API_SetCallback(0, 2, nullptr, nullptr), 0);
  ASSERT_EQ(qel_sim_deliver(0, 1), 1);
  // The frame before added three deliveries and this one adds two, for kinds 0 and 1.
  EXPECT_EQ(frames.Count(), before + 5);
}

TEST_F(SimDeliveryTest, BuffersRotateAndStayReadableUntilClose) {
  Setup("type=5,fps=500");
  FrameCollector& frames = NewCollector();
  ASSERT_EQ(frames.Register(0, {1}), 0);
  ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
  // Seven deliveries are enough to go twice round a ring of three buffers and begin a third round,
  // so the comparison below covers at least deliveries 3 to 6.
  ASSERT_TRUE(frames.WaitForCount(7));
  ASSERT_EQ(QEL_USBIO_API_Stop(0), 0);
  const std::vector<Delivery> d = frames.Deliveries();
  const std::set<const uint8_t*> distinct = {d[0].buffer, d[1].buffer, d[2].buffer};
  EXPECT_EQ(distinct.size(), 3u);
  for (size_t i = 3; i < d.size(); ++i) EXPECT_EQ(d[i].buffer, d[i - 3].buffer);

  // After Stop the last frames can still be read, and hold what was delivered.
  const Delivery& last = d.back();
  const size_t bytes = FrameBytes(Format::kBgr8, 752, 480);
  const std::vector<uint8_t> copy(last.buffer, last.buffer + bytes);
  EXPECT_EQ(CheckPattern(copy, Format::kBgr8, true, 752, 480, Number(last)), "");
}

TEST_F(SimDeliveryTest, RegionsDeliverTheirOwnFramesUnlessTheyTravelTogether) {
  struct RegionCase {
    const char* description;
    std::function<void()> setup;
    std::vector<std::pair<uint32_t, std::pair<int32_t, int32_t>>> frames;  // region, size
  };
  // Register 27 selects the region, counted from 1, that SetResolution acts on, and region 1 is
  // selected again at the end. A size of 0 x 0 switches the region off. The frame word counts from
  // 0, so region 3 here arrives as 2.
  const auto window = [](int32_t number, int32_t w, int32_t h) {
    ASSERT_EQ(QEL_USBIO_API_SetReg(0, 27, number), 0);
    ASSERT_EQ(QEL_USBIO_API_SetResolution(0, w, h, 0, 0), 0);
    ASSERT_EQ(QEL_USBIO_API_SetReg(0, 27, 1), 0);
  };
  // Type 9 delivers its second region only when register 93 is 2, whereas with multiroi=1 each
  // region that has a size delivers. With together=1 a single frame marked as region 0 arrives,
  // with the size of region 1 or, when that is off, of region 3.
  const RegionCase cases[] = {
      {"type=9", [&] { window(2, 320, 240); }, {{0, {1280, 1024}}}},  // set of one region
      {"type=9",
       [&] {
         ASSERT_EQ(QEL_USBIO_API_SetReg(0, 93, 2), 0);
         window(2, 320, 240);
       },
       {{0, {1280, 1024}}, {1, {320, 240}}}},
      {"type=9,together=1",
       [&] {
         ASSERT_EQ(QEL_USBIO_API_SetReg(0, 93, 2), 0);
         window(2, 320, 240);
       },
       {{0, {1280, 1024}}}},
      {"type=1,multiroi=1",
       [&] {
         window(3, 640, 480);
         window(5, 100, 60);
       },
       {{0, {2592, 1944}}, {2, {640, 480}}, {4, {100, 60}}}},
      {"type=1,multiroi=1",
       [&] {
         window(3, 640, 480);
         window(1, 0, 0);
       },
       {{2, {640, 480}}}},
      {"type=1,multiroi=1,together=1",
       [&] {
         window(3, 640, 480);
         window(1, 0, 0);
       },
       {{0, {640, 480}}}},
  };
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(c.description);
    Setup(c.description);
    c.setup();
    FrameCollector& frames = NewCollector();
    size_t largest = 0;
    for (const auto& f : c.frames) {
      // One copy size serves all regions of a case, so it must hold the largest of them.
      largest = std::max(largest, FrameBytes(Format::kBgr8, f.second.first, f.second.second));
    }
    frames.CopyFrames(largest, 8);
    ASSERT_EQ(frames.Register(0, {1}), 0);
    ASSERT_EQ(qel_sim_deliver(0, 1), 1);
    const std::vector<Delivery> d = frames.Deliveries();
    ASSERT_EQ(d.size(), c.frames.size());
    for (size_t i = 0; i < d.size(); ++i) {
      const auto& [region, size] = c.frames[i];
      EXPECT_EQ(Region(d[i]), region);
      EXPECT_EQ(Number(d[i]), 1u);  // one period: one number
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // In this table it makes the type 1 rows colour and the type 9 rows monochrome.
      const bool colour = std::string(c.description).rfind("type=1", 0) == 0;
      EXPECT_EQ(CheckPattern(d[i].copy, Format::kBgr8, colour, size.first, size.second, 1), "");
    }
    QEL_USBIO_API_Close(0);
  }
}

TEST_F(SimDeliveryTest, OtherTriggerModesDeliverOneFramePerTrigger) {
  Setup("type=5,fps=1000");
  EXPECT_EQ(qel_sim_trigger(0), -1);  // not started
  FrameCollector& frames = NewCollector();
  ASSERT_EQ(frames.Register(0, {1}), 0);
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 29, 0), 0);
  ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
  // At 1000 fps a free-running camera would deliver some thirty frames in this window, so silence
  // shows that the start alone yields none.
  ExpectNoFrameFor(frames, 0, std::chrono::milliseconds(30));
  // The triggers are given without waiting for a frame in between, and none of them may be lost or
  // merged.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(qel_sim_trigger(0), 0);
  ASSERT_TRUE(frames.WaitForCount(3));
  ExpectNoFrameFor(frames, 3, std::chrono::milliseconds(30));
  std::vector<Delivery> d = frames.Deliveries();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(d[i].word, i + 1);

  // The change is made while the camera runs and has to take effect without a new start.
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 29, 3), 0);  // back to free running
  ASSERT_TRUE(frames.WaitForCount(20));
  ASSERT_EQ(QEL_USBIO_API_Stop(0), 0);
  EXPECT_EQ(qel_sim_trigger(0), -1);
}

TEST_F(SimDeliveryTest, PauseHoldsFreeRunningButNotTriggers) {
  Setup("type=5,fps=1000");
  ASSERT_EQ(qel_sim_pause(0), 0);
  FrameCollector& frames = NewCollector();
  ASSERT_EQ(frames.Register(0, {1}), 0);
  ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
  ExpectNoFrameFor(frames, 0, std::chrono::milliseconds(30));
  // While paused, a trigger still yields its one frame and does not set the free-running frames
  // going.
  ASSERT_EQ(qel_sim_trigger(0), 0);
  ASSERT_TRUE(frames.WaitForCount(1));
  ExpectNoFrameFor(frames, 1, std::chrono::milliseconds(30));
  ASSERT_EQ(qel_sim_resume(0), 0);
  ASSERT_TRUE(frames.WaitForCount(20));
  EXPECT_EQ(qel_sim_pause(5), -1);
}

TEST_F(SimDeliveryTest, LongExposureLowersTheRateAndAShorterOneTakesEffectAtOnce) {
  Setup("type=1,fps=25");
  ASSERT_EQ(QEL_USBIO_API_SetMode(0, 1), 0);
  // (87 + 78 + 1 + 468) / 36000 ms per count: 7725 counts last 150 ms.
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 7, 7725), 0);
  // This comes to about 150 ms, longer than the 40 ms period of 25 fps, so the exposure sets the
  // rate at about 6.7 fps.
  const double exposureMs = 699.0 * 7725 / 36000;
  EXPECT_NEAR(Fps(0), 1000.0 / exposureMs, 1e-3);

  std::mutex mutex;
  std::vector<Clock::time_point> times;
  FrameCollector& frames = NewCollector();
  frames.SetHook([&](const Delivery&) {
    std::lock_guard<std::mutex> lock(mutex);
    times.push_back(Clock::now());
  });
  // Locals are destroyed in reverse order, so the cameras are closed before the vector and the
  // mutex go, even when an ASSERT leaves the test early.
  const ScopeExit closeFirst(CloseAllCameras);  // the hook uses `times`
  ASSERT_EQ(frames.Register(0, {1}), 0);
  ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
  ASSERT_TRUE(frames.WaitForCount(4));
  {
    // The camera is still running, so the hook may append to the vector at this moment. The block
    // keeps the lock no longer than the reading takes.
    std::lock_guard<std::mutex> lock(mutex);
    const double spanMs = std::chrono::duration<double, std::milli>(times[3] - times[0]).count();
    // Four frames span three periods, so at least about 405 ms must pass. At the configured 25 fps
    // they would span only 120 ms.
    EXPECT_GE(spanMs, 3 * exposureMs * 0.9);  // a lower bound: a slow machine only adds
  }

  // The longest count (about 5 minutes): nothing comes, until a short
  // exposure ends the wait.
  ASSERT_EQ(QEL_USBIO_API_Stop(0), 0);
  // Register 83 holds the bits above the 16 of register 7, so the count is 0xFFFFFF.
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 83, 0xFF), 0);
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 7, 0xFFFF), 0);
  EXPECT_LT(Fps(0), 0.01f);
  const size_t before = frames.Count();
  ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
  ExpectNoFrameFor(frames, before, std::chrono::milliseconds(100));
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 83, 0), 0);
  // A count of 25 lasts about half a millisecond, so the rate is again limited by the configured
  // 25 fps.
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 7, 25), 0);
  EXPECT_FLOAT_EQ(Fps(0), 25.0f);
  EXPECT_TRUE(frames.WaitForCount(before + 2));
}

TEST_F(SimDeliveryTest, DeliveriesNeverOverlap) {
  Setup("type=5,fps=1000");
  ASSERT_EQ(QEL_USBIO_API_SetMode(0, 0), 0);
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> flagWrong{0};
  FrameCollector& frames = NewCollector();
  frames.SetHook([&](const Delivery&) {
    // The previous value is returned, so anything but 0 means that another delivery is still
    // inside the hook.
    if (inside.fetch_add(1) != 0) ++overlaps;
    if (qel_sim_delivering(0) != 1) ++flagWrong;
    inside.fetch_sub(1);
  });
  const ScopeExit closeFirst(CloseAllCameras);  // the hook uses the counters
  ASSERT_EQ(frames.Register(0, {0, 2}), 0);
  ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
  ASSERT_EQ(qel_sim_deliver(0, 100), 100);  // beside the delivery thread
  // The 100 explicit frames make 200 deliveries in two kinds, so at least 200 more must come from
  // the delivery thread.
  ASSERT_TRUE(frames.WaitForCount(400));
  ASSERT_EQ(QEL_USBIO_API_Stop(0), 0);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(flagWrong.load(), 0);
  EXPECT_EQ(qel_sim_delivering(0), 0);

  std::set<uint32_t> numbers;
  for (const Delivery& d : frames.Deliveries()) {
    // Kind 2 carries the same word as kind 0 of its frame, so only one kind is looked at. A failed
    // insert would mean that both threads had used the same number.
    if (d.kind == 0) {
      EXPECT_TRUE(numbers.insert(d.word).second) << d.word;
    }
  }
}

TEST_F(SimDeliveryTest, ExplicitDeliveryGetsItsTurnBesideAThreadThatCannotKeepUp) {
  // Full-size frames at 100000 fps: the delivery thread is always behind.
  Setup("type=1,fps=100000");
  FrameCollector& frames = NewCollector();
  ASSERT_EQ(frames.Register(0, {1}), 0);
  ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
  // Two frames must have come first, so that the delivery thread is already busy when the explicit
  // delivery asks for its turn.
  ASSERT_EQ(qel_sim_wait_frames(0, 2, 10000), 0);
  // It runs on a thread of its own so that the test can give up after a timeout. Called directly,
  // a starved delivery would block the test.
  auto delivered = std::async(std::launch::async, [] { return qel_sim_deliver(0, 3); });
  // This must be declared after the future. The destructor of a future from std::async waits for
  // its task, so the cameras have to be closed first, and reverse destruction order sees to that.
  const ScopeExit closeFirst(CloseAllCameras);  // ends a starved delivery
  ASSERT_EQ(delivered.wait_for(kTimeout), std::future_status::ready);
  EXPECT_EQ(delivered.get(), 3);
}

}  // namespace
}  // namespace simtest
