// Two application threads on one camera, and values the camera library should
// never report: whatever the interleaving, no export crashes, hangs, corrupts
// the camera's record or loses it, and the camera can be stopped and closed
// afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;

// Runs each body on a thread of its own until `iterations` rounds of the first
// one are done (the others loop until then).
void RunTogether(int iterations, const std::function<void()>& lead,
                 const std::vector<std::function<void()>>& others) {
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (const auto& body : others) {
    threads.emplace_back([&done, &body] {
      while (!done.load()) body();
    });
  }
  for (int i = 0; i < iterations; ++i) lead();
  done.store(true);
  for (std::thread& thread : threads) thread.join();
}

class ConcurrencyTest : public SimTest {
 protected:
  void Open(const std::string& cameras, int32_t count = 1) {
    Configure(cameras);
    ASSERT_EQ(VarnelSDK_Init(), count);
    for (int32_t camera = 0; camera < count; ++camera) ASSERT_EQ(VarnelSDK_Open(camera), 0);
  }
  void TearDown() override {
    for (int32_t camera = 0; camera < 2; ++camera) VarnelSDK_Close(camera);
    SimTest::TearDown();
  }
  // The camera opens (when it is not open) and works as after a fresh open.
  static void ExpectUsable(int32_t camera) {
    if (VarnelSDK_IsOpen(camera) == 0) {
      ASSERT_EQ(VarnelSDK_Open(camera), 0);
    }
    EXPECT_EQ(VarnelSDK_Start(camera, nullptr, 0, 1), 0);
    EXPECT_EQ(VarnelSDK_Stop(camera), 0);
    EXPECT_EQ(VarnelSDK_Close(camera), 0);
    EXPECT_EQ(VarnelSDK_Open(camera), 0);
    EXPECT_EQ(VarnelSDK_Close(camera), 0);
  }
};

TEST_F(ConcurrencyTest, CloseNeverFreesARecordAReaderStillUses) {
  Open("type=1");
  ExposureRange range{};
  CamParameterRange param{};
  float ms = 0;
  RunTogether(
      300,
      [] {
        VarnelSDK_Close(0);
        VarnelSDK_Open(0);
      },
      {[&] {
         VarnelSDK_GetExposureRange(0, &range);
         VarnelSDK_GetCamParameterRange(0, 7, &param);
       },
       [&] {
         VarnelSDK_GetExposure(0, &ms);
         VarnelSDK_IsOpen(0);
       }});
  ExpectUsable(0);
}

TEST_F(ConcurrencyTest, ANameQueryNeverTakesTheSlotOfAnOpen) {
  Open("type=1;type=2", 2);
  ASSERT_EQ(VarnelSDK_Close(1), 0);
  std::atomic<int> failures{0};
  char name[VARNEL_NAME_SIZE];
  RunTogether(
      300,
      [&] {
        if (VarnelSDK_Open(1) != 0) failures.fetch_add(1);
        if (VarnelSDK_Close(1) != 0) failures.fetch_add(1);
      },
      {[&] { VarnelSDK_GetName(1, name); }});
  EXPECT_EQ(failures.load(), 0) << "an open or close lost its record to the name query";
  ExpectUsable(1);
}

TEST_F(ConcurrencyTest, RecordingsStartsStopsAndRestartsOfOneCamera) {
  Open("type=5,fps=500");
  const std::string avi = TempDir() + "/race.avi";
  ResolutionRecord windows[2] = {{1, 320, 240, 0, 0}, {1, 640, 480, 8, 8}};
  std::atomic<int> turn{0};
  RunTogether(
      100,
      [] {
        VarnelSDK_Start(0, nullptr, 0, 1);
        VarnelSDK_Stop(0);
      },
      {[&] { VarnelSDK_SaveAvi(0, avi.c_str(), 0, 1); },
       [&] { VarnelSDK_SaveAvi(0, avi.c_str(), 0, 1); },
       [&] {
         VarnelSDK_SetResolution(0, &windows[turn.fetch_add(1) % 2]);
         VarnelSDK_SetBinSkip(0, turn.load() % 2, 0);
         VarnelSDK_SetMode(0, turn.load() % 2 == 0 ? 1 : 2);
       }});
  ExpectUsable(0);
}

// Callbacks whose contexts name them: a call with the other's context is the
// confusion a torn pair would cause.
std::atomic<int64_t> g_mismatches{0};
std::atomic<int64_t> g_calls{0};
int g_contextA = 0;
int g_contextB = 0;
int32_t VARNEL_API CallbackA(void*, uint32_t, void* context) {
  if (context != &g_contextA) g_mismatches.fetch_add(1);
  g_calls.fetch_add(1);
  return 0;
}
int32_t VARNEL_API CallbackB(void*, uint32_t, void* context) {
  if (context != &g_contextB) g_mismatches.fetch_add(1);
  g_calls.fetch_add(1);
  return 0;
}

TEST_F(ConcurrencyTest, ACallbackAlwaysGetsItsOwnContext) {
  Open("type=5,fps=1000");
  ASSERT_EQ(VarnelSDK_SetCallback(0, 0, CallbackA, &g_contextA), 0);
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until && g_calls.load() < 500) {
    VarnelSDK_SetCallback(0, 0, CallbackB, &g_contextB);
    VarnelSDK_SetCallback(0, 0, CallbackA, &g_contextA);
  }
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
  EXPECT_GT(g_calls.load(), 0);
  EXPECT_EQ(g_mismatches.load(), 0);
}

TEST_F(ConcurrencyTest, ARegionNumberNoRegionHasIsRefused) {
  // Region models look at property 27; values the library should never report.
  Open("type=9,fps=200");
  for (int32_t number : {INT_MIN, -1, 6, INT_MAX}) {
    SCOPED_TRACE(number);
    ASSERT_EQ(qel_sim_set_prop(0, 27, number), 0);
    int32_t width = 0, height = 0;
    EXPECT_EQ(VarnelSDK_SetCallback(0, 1, CallbackA, &g_contextA), VARNEL_ERR_NOT_OPEN);
    EXPECT_EQ(VarnelSDK_SetDisplayMode(0, 0, 0, 0, 0, 0), VARNEL_ERR_NOT_OPEN);
    EXPECT_EQ(VarnelSDK_GetSize(0, &width, &height), VARNEL_ERR_NOT_OPEN);
    EXPECT_EQ(VarnelSDK_SaveAvi(0, (TempDir() + "/x.avi").c_str(), 0, 1), VARNEL_ERR_NOT_OPEN);
  }
  ASSERT_EQ(qel_sim_set_prop(0, 27, 1), 0);
  ExpectUsable(0);
}

}  // namespace
