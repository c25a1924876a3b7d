// The model catalogue through the public interface, for every SensorType the
// virtual camera can be configured as: the largest image and the sensor mode
// that gives it, the colour-only parameters, the catalogue ranges and what the
// variant flag changes, held against the virtual camera's own model defaults
// and a few documented examples.  Also two helpers of the camera record.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "device/identification.h"
#include "qel_sim.h"
#include "support/sim_fixture.h"

namespace {

using kit::CameraDevice;

struct Size {
  int32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Size& s) {
  return out << s.width << "x" << s.height;
}

// The ten image sizes that sensor modes select.
const Size kStandardSizes[] = {{320, 240},   {640, 480},   {752, 480},   {800, 600},
                               {1024, 768},  {1280, 1024}, {1600, 1200}, {2048, 1536},
                               {2592, 1944}, {3840, 2748}};

bool IsStandard(const Size& size) {
  for (const Size& s : kStandardSizes) {
    if (s == size) return true;
  }
  return false;
}

// Parameters with catalogue ranges (7 the exposure count, 15 the pixel clock),
// and those only colour models have.
constexpr int32_t kCatalogueRanges[] = {7, 9, 10, 11, 12, 13, 15};
constexpr int32_t kColourOnly[] = {6, 9, 10, 11, 38};
constexpr int32_t kExposure = 7, kPixelClock = 15;

// The SensorTypes the kit describes: the virtual camera's models.
const std::vector<int32_t> kListedTypes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 28, 29};

// What the kit reports of one camera, and what the virtual camera says of it.
struct Report {
  Size maximum;       // GetResolutionRange
  Size atOpen;        // GetSize
  Size halvedAtOpen;  // GetSize after halving at open (0 x 0 when refused)
  Size deviceWindow;  // GetResolution: the device's window at open
  std::map<int32_t, CamParameterRange> ranges;  // kCatalogueRanges and kColourOnly
  std::vector<Size> modeSizes;  // what each mode the device offers gives in the kit
  int32_t modesRefused = 0;     // offered modes the kit refuses
  bool modesAgree = true;       // the device's window follows every mode the kit sets
  int32_t deviceColour = -1;    // property 55 at open: 1 on colour models
  int32_t deviceClock = -1;     // property 15 at open: the model's default pixel clock
  float exposureDefaultMs = 0;  // GetExposureRange, on the model's default timing
};

class ModelCatalogue : public testsupport::SimTest {
 protected:
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }

  // Opens camera 0 as a model of `type` with the variant flag, reads what the
  // kit and the virtual camera report of it, and closes it again.
  void Describe(int32_t type, int32_t variant, Report* report) {
    *report = Report{};
    VarnelSDK_Close(0);
    Configure("type=" + std::to_string(type) + ",variant=" + std::to_string(variant));
    ASSERT_EQ(VarnelSDK_Init(), 1);
    ASSERT_EQ(VarnelSDK_Open(0), 0) << "every type opens";
    ASSERT_EQ(qel_sim_get_prop(0, 55, &report->deviceColour), 0);
    ASSERT_EQ(qel_sim_get_prop(0, kPixelClock, &report->deviceClock), 0);
    ResolutionRange range{};
    ASSERT_EQ(VarnelSDK_GetResolutionRange(0, &range), 0);
    report->maximum = {range.maxWidth, range.maxHeight};
    ASSERT_EQ(VarnelSDK_GetSize(0, &report->atOpen.width, &report->atOpen.height), 0);
    ResolutionRecord window{};
    ASSERT_EQ(VarnelSDK_GetResolution(0, &window), 0);
    report->deviceWindow = {window.width, window.height};
    std::vector<int32_t> parameters(std::begin(kCatalogueRanges), std::end(kCatalogueRanges));
    parameters.insert(parameters.end(), std::begin(kColourOnly), std::end(kColourOnly));
    for (int32_t parameter : parameters) {
      CamParameterRange r{};
      ASSERT_EQ(VarnelSDK_GetCamParameterRange(0, parameter, &r), 0) << parameter;
      report->ranges[parameter] = r;
    }
    ExposureRange exposure{};
    ASSERT_EQ(VarnelSDK_GetExposureRange(0, &exposure), 0);
    report->exposureDefaultMs = exposure.defaultValue;
    // Halving before any mode is set reduces the mode the model opened in.
    for (int32_t kind : {0, 1}) {
      if (VarnelSDK_SetBinSkip(0, 1, kind) != 0) continue;
      ASSERT_EQ(VarnelSDK_GetSize(0, &report->halvedAtOpen.width, &report->halvedAtOpen.height), 0);
      break;
    }
    int32_t count = 0;
    int32_t modes[10] = {};
    ASSERT_EQ(VarnelSDK_GetModeList(0, &count, modes), 0);
    for (int32_t i = 0; i < count && i < 10; ++i) {
      if (VarnelSDK_SetMode(0, modes[i]) != 0) {
        ++report->modesRefused;
        continue;
      }
      Size size;
      ASSERT_EQ(VarnelSDK_GetSize(0, &size.width, &size.height), 0);
      report->modeSizes.push_back(size);
      ASSERT_EQ(VarnelSDK_GetResolution(0, &window), 0);
      report->modesAgree = report->modesAgree && Size{window.width, window.height} == size;
    }
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
};

// What holds for every model the kit describes.
void CheckDescribed(const Report& r, int32_t variant) {
  EXPECT_TRUE(IsStandard(r.maximum)) << r.maximum;
  EXPECT_EQ(r.atOpen, r.maximum) << "the full image at open";
  EXPECT_EQ(r.deviceWindow, r.maximum) << "the device's sensor has that size";
  EXPECT_EQ(r.halvedAtOpen, (Size{r.maximum.width / 2, r.maximum.height / 2}))
      << "the model opens in its full-resolution mode";
  EXPECT_EQ(r.modesRefused, 0) << "the kit takes every mode the device offers";
  EXPECT_TRUE(r.modesAgree) << "the kit's sizes of the modes are the device's";
  bool full = false;
  for (const Size& size : r.modeSizes) {
    EXPECT_TRUE(IsStandard(size)) << size;
    EXPECT_TRUE(size.width <= r.maximum.width && size.height <= r.maximum.height) << size;
    full = full || size == r.maximum;
  }
  EXPECT_TRUE(full) << "a mode gives the largest image";
  for (int32_t parameter : kColourOnly) {
    EXPECT_EQ(r.ranges.at(parameter).available, r.deviceColour) << "parameter " << parameter;
  }
  EXPECT_EQ(r.ranges.at(kPixelClock).defaultValue, r.deviceClock)
      << "the default pixel clock is the device's own";
  if (variant == 0) {  // the device's default counts give 10-40 ms
    EXPECT_GE(r.exposureDefaultMs, 10.0f);
    EXPECT_LE(r.exposureDefaultMs, 40.0f);
  }
}

TEST_F(ModelCatalogue, EveryTypeIsDescribedWholeOrLeftAtZero) {
  std::vector<int32_t> listed;
  for (int32_t type = 0; type < 32; ++type) {
    for (int32_t variant : {0, 1}) {
      SCOPED_TRACE("type " + std::to_string(type) + " variant " + std::to_string(variant));
      Report r;
      Describe(type, variant, &r);
      ASSERT_FALSE(HasFatalFailure());
      for (int32_t parameter : kCatalogueRanges) {
        const CamParameterRange& range = r.ranges.at(parameter);
        EXPECT_LE(range.minimum, range.defaultValue) << "parameter " << parameter;
        EXPECT_LE(range.defaultValue, range.maximum) << "parameter " << parameter;
      }
      if (r.maximum == Size{}) {
        for (int32_t parameter : kCatalogueRanges) {
          const CamParameterRange& range = r.ranges.at(parameter);
          EXPECT_EQ(range.minimum | range.defaultValue | range.maximum, 0)
              << "an unlisted type leaves parameter " << parameter << " at zero";
        }
        EXPECT_EQ(r.atOpen, Size{});
        EXPECT_EQ(r.halvedAtOpen, Size{});
        continue;
      }
      CheckDescribed(r, variant);
      if (variant == 0) listed.push_back(type);
    }
  }
  EXPECT_EQ(listed, kListedTypes);
}

TEST_F(ModelCatalogue, TheVariantFlagChangesOnlyThePixelClockWhereTheDevicesClockChanges) {
  int changed = 0;
  for (int32_t type : kListedTypes) {
    SCOPED_TRACE("type " + std::to_string(type));
    Report plain, variant;
    Describe(type, 0, &plain);
    ASSERT_FALSE(HasFatalFailure());
    Describe(type, 1, &variant);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(variant.maximum, plain.maximum);
    EXPECT_EQ(variant.halvedAtOpen, plain.halvedAtOpen);
    EXPECT_EQ(variant.modeSizes, plain.modeSizes);
    for (const auto& [parameter, range] : plain.ranges) {
      const bool same = std::memcmp(&range, &variant.ranges.at(parameter), sizeof range) == 0;
      if (parameter == kPixelClock) {
        EXPECT_EQ(same, plain.deviceClock == variant.deviceClock)
            << "the pixel clock's range follows the device's variant clock";
        changed += same ? 0 : 1;
      } else {
        EXPECT_TRUE(same) << "parameter " << parameter;
      }
    }
  }
  EXPECT_GT(changed, 0) << "some models have a variant clock";
}

TEST_F(ModelCatalogue, DocumentedExamples) {
  struct Example {
    int32_t type;
    Size maximum;
    int32_t colour;                 // parameters 9-11 available
    std::vector<int32_t> exposure;  // parameter 7: minimum, default, maximum (if given)
  };
  const Example examples[] = {
      {1, {2592, 1944}, 1, {1, 1561, 1048575}},
      {4, {1280, 1024}, 0, {}},
      {11, {3840, 2748}, 0, {}},
      {13, {0, 0}, 0, {0, 0, 0}},  // unlisted
  };
  for (const Example& e : examples) {
    SCOPED_TRACE("type " + std::to_string(e.type));
    Report r;
    Describe(e.type, 0, &r);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(r.maximum, e.maximum);
    for (int32_t parameter : {9, 10, 11}) EXPECT_EQ(r.ranges.at(parameter).available, e.colour);
    const CamParameterRange& exposure = r.ranges.at(kExposure);
    if (!e.exposure.empty()) {
      EXPECT_EQ((std::vector<int32_t>{exposure.minimum, exposure.defaultValue, exposure.maximum}),
                e.exposure);
    }
  }
}

TEST(RegionChannel, NewChannelsCarryTheirNamesAndDefaults) {
  CameraDevice device(1);
  kit::RoiChannel* channel0 = device.Channel(0);
  ASSERT_NE(channel0, nullptr);
  EXPECT_STREQ(channel0->live.windowClassName.get(), "Varnel SDK Window Class0 1");
  EXPECT_STREQ(channel0->live.windowTitle.get(), "live view");
  EXPECT_EQ(channel0->recorder.get(), nullptr);
  EXPECT_EQ(channel0->width.load(), 0);
  EXPECT_EQ(channel0->targetWindow, nullptr);
  for (int k = 1; k < 5; ++k) EXPECT_EQ(device.Channel(k), nullptr);

  kit::RoiChannel* channel2 = device.EnsureChannel(2);
  EXPECT_STREQ(channel2->live.windowClassName.get(), "Varnel SDK Window Class2 1");
  EXPECT_STREQ(channel2->live.windowTitle.get(), "live view (roi 3)");
  device.DeleteChannel(2);
  EXPECT_EQ(device.Channel(2), nullptr);
  EXPECT_EQ(device.Channel(-1), nullptr);
  EXPECT_EQ(device.Channel(5), nullptr);
}

TEST(VersionText, FirmwareAndFpgaWords) {
  struct Case {
    bool firmware;
    int32_t word;
    const char* text;
  };
  const Case cases[] = {{true, 0x0105, "1.5"},    {true, 0x0107, "1.7"},    {true, 0x0064, "0.100"},
                        {true, 0x0108, "0.1.8"},  {true, 0x1B09, "2.7.9"},  {true, 0x0B0C, "1.1.12"},
                        {false, 0x0105, "1.05"},  {false, 0x020A, "2.10"},  {true, 0xFFFF, "25.5.255"},
                        {false, -1, "255.255"}};
  for (const Case& c : cases) {
    char text[16];
    std::memset(text, 'x', sizeof text);
    if (c.firmware) {
      kit::FormatFirmwareVersion(c.word, text);
    } else {
      kit::FormatFpgaVersion(c.word, text);
    }
    EXPECT_STREQ(text, c.text) << std::hex << c.word;
    EXPECT_EQ(text[9], 'x') << "wrote past the 9-byte bound";
  }
}

}  // namespace
