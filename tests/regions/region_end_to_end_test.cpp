// Issue 14 end to end on the virtual camera: three regions of an
// independent-region model, each delivering frames of its own size to its own
// callback slot and drawn in its own live-view window (pixels read back from
// the screen), a snapshot of the selected region, and AVI recordings of two
// regions at once, read back by ffprobe where the build machine has it.
//
// The camera counts its test pattern on the sensor (origin=sensor), so that
// every pixel tells which region's window it comes from.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "qel_sim.h"
#include "support/live_screen.h"
#include "support/process.h"
#include "support/sim_fixture.h"
#include "window_place.h"

namespace regiontest {
namespace {

using testsupport::LiveScreen;
using testsupport::Shot;
using testsupport::WaitUntil;

struct Region {
  int32_t number;
  int32_t width, height, x, y;  // the window on the sensor
};
// SensorType 5: 752 x 480, colour.
constexpr Region kRegions[3] = {{1, 400, 300, 0, 0}, {2, 320, 240, 420, 10}, {3, 200, 120, 100, 340}};

// What the application's callback slot of one region saw.
struct Slot {
  const Region* region = nullptr;
  std::atomic<int64_t> frames{0};
  std::atomic<int64_t> wrong{0};
};

// The pattern at sensor pixel (sx, sy): blue sx, green sy (mod 256).
bool SensorPixel(const uint8_t* p, int32_t sx, int32_t sy) {
  return p[0] == sx % 256 && p[1] == sy % 256;
}

int32_t VARNEL_API OnFrame(void* pixels, uint32_t value, void* context) {
  Slot* slot = static_cast<Slot*>(context);
  const Region& r = *slot->region;
  const auto* p = static_cast<const uint8_t*>(pixels);
  const auto at = [&](int32_t x, int32_t y) {
    return p + (static_cast<std::size_t>(y) * r.width + x) * 3;
  };
  // Frame values carry region index + 1 (camera parameter 105); the pixels
  // are the region's window at its own size.
  if (static_cast<int32_t>(value >> 28) != r.number || p == nullptr ||
      !SensorPixel(at(0, 0), r.x, r.y) || !SensorPixel(at(r.width - 1, 0), r.x + r.width - 1, r.y) ||
      !SensorPixel(at(0, r.height - 1), r.x, r.y + r.height - 1) ||
      !SensorPixel(at(r.width - 1, r.height - 1), r.x + r.width - 1, r.y + r.height - 1)) {
    slot->wrong.fetch_add(1);
  }
  slot->frames.fetch_add(1);
  // An application that takes its time with each frame: the processing
  // thread, which handles the latest frame only, gets to every region's.
  std::this_thread::sleep_for(std::chrono::milliseconds(6));
  return 0;
}

// A window shows region r in display mode 0: image pixel (x, y) is sensor
// pixel (r.x + x, r.y + y), red = blue + green + n for one frame number n.
bool ShowsRegion(const Shot& shot, const Region& r) {
  if (shot.Empty()) return false;
  int64_t redOff = -1;
  int64_t misses = 0;
  for (int32_t y = 0; y < shot.height; ++y) {
    for (int32_t x = 0; x < shot.width; ++x) {
      const uint8_t* p = shot.At(x, y);
      if (!SensorPixel(p, r.x + x, r.y + y)) return false;
      const int64_t off = (p[2] - (r.x + x + r.y + y) % 256 + 512) % 256;
      if (redOff < 0) redOff = off;
      if (off != redOff) ++misses;
    }
  }
  return misses * 100 <= static_cast<int64_t>(shot.width) * shot.height;
}

// The corners of a shot, for a failure message.
std::string Describe(const Shot& shot) {
  if (shot.Empty()) return "nothing read";
  std::string text = std::to_string(shot.width) + "x" + std::to_string(shot.height) + " read;";
  for (int32_t y : {0, shot.height - 1}) {
    for (int32_t x : {0, shot.width - 1}) {
      const uint8_t* p = shot.At(x, y);
      text += " (" + std::to_string(x) + "," + std::to_string(y) + ")=" + std::to_string(p[0]) +
              "/" + std::to_string(p[1]) + "/" + std::to_string(p[2]);
    }
  }
  return text;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
  return b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

// Under Wine a kit window moved after its renderer was joined to it keeps
// being drawn where it was, so the regions are shown in application windows
// placed side by side beforehand there; on X11 the kit's own windows are
// moved apart once they show.
#if defined(_WIN32)
constexpr bool kOwnWindows = false;
#else
constexpr bool kOwnWindows = true;
#endif

std::string OwnClass(int32_t roiIndex) {
  return "Varnel SDK Window Class" + std::to_string(roiIndex) + " 0";
}

class RegionEndToEnd : public testsupport::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    screen_ = std::make_unique<LiveScreen>();
    if (!screen_->Ready()) GTEST_SKIP() << "no display: " << screen_->Error();
  }
  void TearDown() override {
    VarnelSDK_Close(0);
    screen_.reset();
    SimTest::TearDown();
  }
  static void Select(int32_t number) { ASSERT_EQ(VarnelSDK_SetCamParameter(0, 27, number), 0); }
  static int32_t RecordingState(int32_t number) {
    int32_t state = -9;
    if (VarnelSDK_SetCamParameter(0, 27, number) != 0) return -9;
    VarnelSDK_GetCamParameter(0, 24, &state);
    return state;
  }
  std::string File(const std::string& name) const { return TempDir() + "/" + name; }

  std::unique_ptr<LiveScreen> screen_;
};

TEST_F(RegionEndToEnd, ThreeRegionsWithTheirOwnCallbacksWindowsSnapshotAndRecordings) {
  Configure("type=5,multiroi=1,fps=25,origin=sensor");
  ASSERT_EQ(VarnelSDK_Init(), 1);
  ASSERT_EQ(VarnelSDK_Open(0), 0);
  ASSERT_EQ(VarnelSDK_SetCamParameter(0, 105, 1), 0);  // frame values carry the region

  Slot slots[3];
  for (int32_t k = 0; k < 3; ++k) {
    slots[k].region = &kRegions[k];
    Select(kRegions[k].number);
    ASSERT_EQ(VarnelSDK_SetCallback(0, 1, OnFrame, &slots[k]), 0) << "slot " << k;
  }

  // Where each region is shown: the kit's own window (null), or an
  // application window already in its place.
  void* targets[3] = {};
  if (!kOwnWindows) {
    int32_t left = 20;
    for (int32_t k = 0; k < 3; ++k) {
      targets[k] = screen_->OpenAppWindow(kRegions[k].width, kRegions[k].height);
      ASSERT_NE(targets[k], nullptr);
      ASSERT_TRUE(PlaceWindow(targets[k], left, 200));
      left += kRegions[k].width + 40;
    }
    screen_->Pump(std::chrono::milliseconds(100));
  }

  // Region 1 on the stopped camera, then the start with its live view and
  // the callback of region 1 (channel 0).
  const Region& first = kRegions[0];
  Select(1);
  ResolutionRecord window = {1, first.width, first.height, first.x, first.y};
  ASSERT_EQ(VarnelSDK_SetResolution(0, &window), 0);
  ASSERT_EQ(VarnelSDK_Start(0, targets[0], 1, 1), 0);

  // Regions 2 and 3 join the running camera: their own window and callback
  // switches, then their windows on the sensor (no restart: region 1 is on).
  for (int32_t k = 1; k < 3; ++k) {
    const Region& r = kRegions[k];
    Select(r.number);
    ASSERT_EQ(VarnelSDK_SetResolutionParam(0, targets[k], 1, 1), 0);
    ResolutionRecord record = {1, r.width, r.height, r.x, r.y};
    ASSERT_EQ(VarnelSDK_SetResolution(0, &record), 0) << "region " << r.number;
    int32_t width = 0, height = 0;
    ASSERT_EQ(VarnelSDK_GetSize(0, &width, &height), 0);
    EXPECT_EQ(width, r.width);
    EXPECT_EQ(height, r.height);
  }
  EXPECT_EQ(VarnelSDK_IsStarted(0), 1);

  // Every region's frames reach its own slot with its own size.
  ASSERT_TRUE(WaitUntil([&] {
    return slots[0].frames.load() >= 5 && slots[1].frames.load() >= 5 && slots[2].frames.load() >= 5;
  }, std::chrono::seconds(30)));
  for (const Slot& slot : slots) {
    EXPECT_EQ(slot.wrong.load(), 0) << "region " << slot.region->number;
  }

  // Each region in its own window, side by side, read back.
  const char* titles[3] = {"live view", "live view (roi 2)", "live view (roi 3)"};
  int32_t left = 20;
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE("region " + std::to_string(kRegions[k].number));
    const Region& r = kRegions[k];
    void* own = screen_->FindOwnWindow(OwnClass(k));
    if (!kOwnWindows) {
      EXPECT_EQ(own, nullptr) << "drawn into the application's window";
      continue;
    }
    ASSERT_NE(own, nullptr);
    const testsupport::LiveWindowFacts facts = screen_->Facts(own);
    EXPECT_EQ(facts.title, titles[k]);
    EXPECT_TRUE(facts.shown);
    EXPECT_EQ(facts.outerWidth, r.width);
    EXPECT_EQ(facts.outerHeight, r.height);
    ASSERT_TRUE(PlaceWindow(own, left, 200));
    targets[k] = own;
    left += r.width + 40;
  }
  for (int32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE("region " + std::to_string(kRegions[k].number));
    const Region& r = kRegions[k];
    // An own window's client area is its outer size less a frame where the
    // system draws one.
    const int32_t margin = kOwnWindows ? 16 : 0;
    const auto shows = [&](const Shot& s) { return ShowsRegion(s, r); };
    const Shot shot = screen_->WaitFor(targets[k], r.width - margin, r.height - margin, shows);
    EXPECT_TRUE(shows(shot)) << "the window shows its own region's pixels; " << Describe(shot);
  }

  // A snapshot of the selected region: region 3 at its size.
  Select(3);
  const std::string bmp = File("region3.bmp");
  ASSERT_EQ(VarnelSDK_SaveToFile(0, bmp.c_str()), 0);
  {
    const std::vector<uint8_t> file = ReadFile(bmp);
    const Region& r = kRegions[2];
    ASSERT_EQ(file.size(), 54u + static_cast<std::size_t>(r.width) * 3u * r.height);
    EXPECT_EQ(Le32(file, 18), static_cast<uint32_t>(r.width));
    EXPECT_EQ(static_cast<int32_t>(Le32(file, 22)), -r.height) << "top row first";
    for (int32_t y : {0, r.height - 1}) {
      for (int32_t x : {0, r.width - 1}) {
        const uint8_t* p = file.data() + 54 + (static_cast<std::size_t>(y) * r.width + x) * 3;
        EXPECT_TRUE(SensorPixel(p, r.x + x, r.y + y)) << x << "," << y;
      }
    }
  }

  // Recordings of regions 2 and 3 at once.
  const std::string avi[2] = {File("region2.avi"), File("region3.avi")};
  for (int32_t i = 0; i < 2; ++i) {
    Select(kRegions[i + 1].number);
    ASSERT_EQ(VarnelSDK_SaveAvi(0, avi[i].c_str(), 0, 2), 0) << avi[i];
  }
  EXPECT_EQ(RecordingState(2), 1);
  EXPECT_EQ(RecordingState(3), 1) << "both record at once";
  ASSERT_TRUE(WaitUntil([&] { return RecordingState(2) == 0 && RecordingState(3) == 0; },
                        std::chrono::seconds(30)))
      << "two-second recordings finish by themselves";
  ASSERT_EQ(VarnelSDK_Stop(0), 0);

  for (int32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(avi[i]);
    const Region& r = kRegions[i + 1];
    const std::vector<uint8_t> file = ReadFile(avi[i]);
    ASSERT_GT(file.size(), 2056u);
    EXPECT_EQ(Le32(file, 64), static_cast<uint32_t>(r.width));  // avih width and height
    EXPECT_EQ(Le32(file, 68), static_cast<uint32_t>(r.height));
    const uint32_t frames = Le32(file, 48);
    EXPECT_GE(frames, 2u);
    // Every frame is the region's: rows bottom-up, padded to 4 bytes.
    const std::size_t stride = (static_cast<std::size_t>(r.width) * 3 + 3) & ~std::size_t{3};
    for (uint32_t f = 0; f < frames; ++f) {
      const std::size_t at = 2048 + 8 + f * (8 + stride * r.height);
      ASSERT_LE(at + stride * r.height, file.size());
      // File row 0 is image row height - 1.
      EXPECT_TRUE(SensorPixel(&file[at], r.x, r.y + r.height - 1)) << "frame " << f;
      EXPECT_TRUE(SensorPixel(&file[at + (r.width - 1) * 3], r.x + r.width - 1, r.y + r.height - 1))
          << "frame " << f;
      const std::size_t top = at + stride * (r.height - 1);
      EXPECT_TRUE(SensorPixel(&file[top], r.x, r.y)) << "frame " << f;
    }
    if (!testsupport::HaveShell() || !testsupport::HaveTool("ffprobe")) continue;
    std::string probe;
    testsupport::RunShell(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,nb_read_frames -of default=nw=1 " + avi[i],
        &probe);
    EXPECT_NE(probe.find("codec_name=rawvideo"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=" + std::to_string(r.width)), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=" + std::to_string(r.height)), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << probe;
  }
  for (const Slot& slot : slots) {
    EXPECT_EQ(slot.wrong.load(), 0) << "region " << slot.region->number;
  }
}

}  // namespace
}  // namespace regiontest
