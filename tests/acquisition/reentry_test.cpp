// Exports called from inside the application's frame callback, in both
// callback modes: each answers at once with its documented result instead of
// waiting for the callback it runs in, and the camera can then be stopped and
// closed from the application's thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "support/sim_fixture.h"

namespace {

using testsupport::SimTest;
using testsupport::WaitUntil;

// What the callback does once, and what came of it.
std::function<int32_t()> g_call;
std::atomic<bool> g_called{false};
std::atomic<int32_t> g_result{0};
std::atomic<int64_t> g_elapsedMs{-1};

int32_t VARNEL_API CallOnce(void*, uint32_t, void*) {
  if (g_called.exchange(true)) return 0;
  const auto t0 = std::chrono::steady_clock::now();
  g_result.store(g_call());
  g_elapsedMs.store(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - t0)
                        .count());
  return 0;
}

class ReentryTest : public SimTest {
 protected:
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

TEST_F(ReentryTest, ExportsInsideTheFrameCallbackAnswerAtOnce) {
  const std::string bmp = TempDir() + "/inside.bmp";
  const std::string avi = TempDir() + "/inside.avi";
  ResolutionRecord window = {1, 640, 480, 0, 0};
  ResolutionRecord fullFrame = {0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t result;      // callback mode 1
    int32_t resultMode0;  // callback mode 0 (no processing thread)
  };
  const Case cases[] = {
      {"Stop", [] { return VarnelSDK_Stop(0); }, VARNEL_ERR_ARGUMENT, VARNEL_ERR_ARGUMENT},
      {"Close", [] { return VarnelSDK_Close(0); }, VARNEL_ERR_ARGUMENT, VARNEL_ERR_ARGUMENT},
      {"Start", [] { return VarnelSDK_Start(0, nullptr, 0, 1); }, VARNEL_ERR_ARGUMENT, VARNEL_ERR_ARGUMENT},
      {"SetResolution", [&] { return VarnelSDK_SetResolution(0, &window); }, VARNEL_ERR_ARGUMENT, VARNEL_ERR_ARGUMENT},
      {"SetResolution full frame", [&] { return VarnelSDK_SetResolution(0, &fullFrame); },
       VARNEL_ERR_ARGUMENT, VARNEL_ERR_ARGUMENT},
      {"SetMode", [] { return VarnelSDK_SetMode(0, 1); }, VARNEL_ERR_ARGUMENT, VARNEL_ERR_ARGUMENT},
      {"SetBinSkip", [] { return VarnelSDK_SetBinSkip(0, 1, 0); }, VARNEL_ERR_ARGUMENT, VARNEL_ERR_ARGUMENT},
      {"SetResolutionParam", [] { return VarnelSDK_SetResolutionParam(0, nullptr, 0, 1); },
       VARNEL_ERR_ARGUMENT, VARNEL_ERR_ARGUMENT},
      {"SaveAvi", [&] { return VarnelSDK_SaveAvi(0, avi.c_str(), 0, 1); }, VARNEL_ERR_ARGUMENT, VARNEL_ERR_ARGUMENT},
      // Queued for the next frame instead of waiting for it; without a
      // processing thread nothing serves it.
      {"SaveToFile", [&] { return VarnelSDK_SaveToFile(0, bmp.c_str()); }, 0, VARNEL_ERR_NOT_OPEN},
  };
  for (int32_t mode : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in callback mode " + std::to_string(mode));
      // The first frame comes 50 ms after the library's start: the start's own
      // traffic is over by then.
      Configure("type=1,fps=20");
      ASSERT_EQ(VarnelSDK_Init(), 1);
      ASSERT_EQ(VarnelSDK_Open(0), 0);
      g_call = c.call;
      g_called.store(false);
      g_elapsedMs.store(-1);
      ASSERT_EQ(VarnelSDK_SetCallback(0, mode, CallOnce, nullptr), 0);
      ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);
      ClearLog();
      ASSERT_TRUE(WaitUntil([] { return g_elapsedMs.load() >= 0; }));
      EXPECT_EQ(g_result.load(), mode == 1 ? c.result : c.resultMode0);
      EXPECT_LT(g_elapsedMs.load(), 1000) << "the export waited";
      EXPECT_TRUE(LogMatching({"Stop 0", "Close 0", "SetMode 0", "SetResolution 0",
                               "SetBinSkip 0"}).empty())
          << "a refused export touched the device";
      EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
      if (std::string(c.name) == "SaveToFile" && mode == 1) {
        // Served by the processing thread with a later frame.
        EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(bmp); }));
      }
      EXPECT_EQ(VarnelSDK_Stop(0), 0);
      EXPECT_EQ(VarnelSDK_Close(0), 0);
      EXPECT_EQ(VarnelSDK_IsOpen(0), 0);
    }
  }
}

}  // namespace
