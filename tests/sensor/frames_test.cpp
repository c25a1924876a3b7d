// End to end on the virtual camera: the frames that a running camera delivers
// to the application's callback take the size of every window and reduction
// set while it runs.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>

#include "sensor_fixture.h"

namespace sensortest {
namespace {

// What the callback saw, by expectation generation: the test announces the
// width every frame must have from now on (0: any width, while a change is
// under way), and the callback counts frames of that generation that had it
// and frames that did not.
struct FrameProbe {
  static constexpr int kGenerations = 32;
  std::atomic<uint64_t> expectation{0};  // generation << 32 | width
  std::array<std::atomic<int>, kGenerations> good{};
  std::array<std::atomic<int>, kGenerations> bad{};
  std::atomic<int> lastWidth{0};
  // Frames whose width differed from what the kit reported for channel 0 while
  // the frame was being delivered.
  std::atomic<int> disagreements{0};

  int Expect(int width) {
    const int generation = static_cast<int>(expectation.load() >> 32) + 1;
    expectation.store(static_cast<uint64_t>(generation) << 32 | static_cast<uint32_t>(width));
    return generation;
  }
};

// The width of a frame of the test pattern: in row 0 green is 0, and the first
// pixel with green 1 is the first of row 1.  The virtual camera's buffers hold
// its largest frame, so reading past a smaller frame stays inside the buffer.
int MeasureWidth(const uint8_t* pixels) {
  for (int x = 1; x <= 3840; ++x) {
    if (pixels[x * 3 + 1] != 0) return x;
  }
  return 0;
}

int32_t VARNEL_API Measure(void* pixels, uint32_t frameValue, void* context) {
  auto* probe = static_cast<FrameProbe*>(context);
  if (pixels == nullptr || (frameValue & 0x0FFFFFFF) == 0) return 0;
  const uint64_t expectation = probe->expectation.load();
  const int generation = static_cast<int>(expectation >> 32);
  const int expected = static_cast<int>(expectation & 0xFFFFFFFF);
  const int width = MeasureWidth(static_cast<const uint8_t*>(pixels));
  probe->lastWidth.store(width);
  int32_t kitWidth = 0, kitHeight = 0;
  if (VarnelSDK_GetSize(0, &kitWidth, &kitHeight) != 0 || kitWidth != width) {
    probe->disagreements.fetch_add(1);
  }
  if (expected != 0 && generation < FrameProbe::kGenerations) {
    (width == expected ? probe->good : probe->bad)[generation].fetch_add(1);
  }
  return 0;
}

class FramesTest : public SensorTest {};

TEST_F(FramesTest, DeliveredFramesFollowEveryWindowAndReduction) {
  struct Change {
    const char* name;
    int32_t (*apply)();
    ImageSize size;
  };
  const Change changes[] = {
      {"window 640x480", [] {
         const ResolutionRecord r = {1, 640, 480, 0, 0};
         return VarnelSDK_SetResolution(0, &r);
       }, {640, 480}},
      {"window moved", [] {
         const ResolutionRecord r = {1, 640, 480, 96, 64};
         return VarnelSDK_SetResolution(0, &r);
       }, {640, 480}},
      {"halved (ends the window)", [] { return VarnelSDK_SetBinSkip(0, 1, 0); }, {1296, 972}},
      {"quartered", [] { return VarnelSDK_SetBinSkip(0, 2, 0); }, {648, 486}},
      {"window 320x200", [] {
         const ResolutionRecord r = {1, 320, 200, 8, 8};
         return VarnelSDK_SetResolution(0, &r);
       }, {320, 200}},
      {"full frame", [] {
         const ResolutionRecord r = {0, 0, 0, 0, 0};
         return VarnelSDK_SetResolution(0, &r);
       }, {2592, 1944}},
      {"halved with the other kind", [] { return VarnelSDK_SetBinSkip(0, 1, 1); }, {1296, 972}},
      {"no reduction", [] { return VarnelSDK_SetBinSkip(0, 0, 0); }, {2592, 1944}},
  };
  // Callback mode 0 takes frames straight from the delivery, mode 1 through the
  // processing path.
  for (int32_t callbackMode : {0, 1}) {
    SCOPED_TRACE("callback mode " + std::to_string(callbackMode));
    OpenCamera("type=1,fps=400");
    FrameProbe probe;
    ASSERT_EQ(VarnelSDK_SetCallback(0, callbackMode, Measure, &probe), 0);
    int generation = probe.Expect(2592);
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return probe.good[generation].load() >= 3; }));
    for (const Change& change : changes) {
      SCOPED_TRACE(change.name);
      probe.Expect(0);
      ASSERT_EQ(change.apply(), 0);
      // Every frame delivered after the call returned has the new size.
      generation = probe.Expect(change.size.width);
      EXPECT_EQ(Size(), change.size);
      EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
      ASSERT_TRUE(testsupport::WaitUntil([&] { return probe.good[generation].load() >= 3; }))
          << "frames seen with width " << probe.lastWidth.load();
    }
    ASSERT_EQ(VarnelSDK_Stop(0), 0);
    EXPECT_EQ(probe.disagreements.load(), 0)
        << "channel 0's size disagreed with a delivered frame";
    for (int g = 0; g < FrameProbe::kGenerations; ++g) {
      EXPECT_EQ(probe.bad[g].load(), 0) << "frames of another width in generation " << g;
    }
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

TEST_F(FramesTest, RegionParametersSwitchTheCallbackOfTheNextStart) {
  for (bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "callback switched on" : "callback left off");
    OpenCamera("type=1,fps=400");
    FrameProbe probe;
    const int generation = probe.Expect(2592);
    ASSERT_EQ(VarnelSDK_SetCallback(0, 1, Measure, &probe), 0);
    if (enabled) {
      ASSERT_EQ(VarnelSDK_SetResolutionParam(0, nullptr, 0, 1), 0);
    }
    ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0) << "the start leaves the switch as it is";
    const int64_t delivered = qel_sim_frames_delivered(0);
    ASSERT_EQ(qel_sim_wait_frames(0, delivered + 5, 10000), 0);
    ASSERT_EQ(VarnelSDK_Stop(0), 0);
    if (enabled) {
      EXPECT_GE(probe.good[generation].load(), 1);
    } else {
      EXPECT_EQ(probe.good[generation].load(), 0);
    }
    EXPECT_EQ(probe.bad[generation].load(), 0);
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

}  // namespace
}  // namespace sensortest
