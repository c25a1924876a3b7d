// The model catalogue, applied to a fresh record for every listed type and
// both values of the variant flag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/camera_device.h"
#include "device/identification.h"
#include "sensor/model_catalogue.h"

namespace {

using kit::CameraDevice;
using kit::ParamRange;

struct Model {
  int32_t type, width, height, color, fullMode;
  ParamRange exposure, p12, p13, p15, p15Variant, p9to11;
};

bool operator==(const ParamRange& a, const ParamRange& b) {
  return a.minimum == b.minimum && a.defaultValue == b.defaultValue && a.maximum == b.maximum;
}

// clang-format off
const Model kExpected[] = {
  {1,  2592, 1944, 1, 8, {1, 1561, 1048575}, {0, 288, 511}, {8, 9, 95},   {6, 36, 48}, {6, 96, 96}, {0, 128, 512}},
  {2,  2048, 1536, 1, 7, {1, 1561, 327679},  {0, 288, 511}, {8, 8, 79},   {12, 40, 48}, {12, 40, 48}, {0, 128, 512}},
  {3,  1280, 1024, 1, 5, {1, 537, 16383},    {0, 256, 511}, {32, 35, 240}, {5, 38, 38}, {5, 38, 38}, {0, 128, 512}},
  {4,  1280, 1024, 0, 5, {1, 1049, 16383},   {0, 253, 511}, {8, 10, 55},  {5, 40, 45}, {5, 40, 45}, {0, 128, 255}},
  {5,  752,  480,  1, 2, {2, 480, 32767},    {0, 255, 255}, {0, 8, 48},   {5, 38, 40}, {5, 38, 40}, {0, 128, 512}},
  {6,  752,  480,  0, 2, {2, 480, 32767},    {0, 255, 255}, {16, 16, 64}, {5, 38, 40}, {5, 38, 40}, {0, 128, 512}},
  {7,  1600, 1200, 1, 6, {1, 537, 16383},    {0, 256, 511}, {32, 32, 240}, {5, 37, 40}, {5, 37, 40}, {0, 128, 512}},
  {8,  2592, 1944, 0, 8, {1, 1561, 1048575}, {0, 32, 511},  {8, 9, 63},   {6, 36, 48}, {6, 96, 96}, {0, 128, 512}},
  {9,  1280, 1024, 0, 5, {1, 512, 65534},    {0, 128, 255}, {0, 0, 6},    {6, 40, 48}, {6, 85, 85}, {0, 128, 512}},
  {10, 1280, 1024, 1, 5, {1, 512, 65534},    {0, 128, 255}, {0, 0, 6},    {6, 40, 48}, {6, 85, 85}, {0, 128, 512}},
  {11, 3840, 2748, 0, 9, {1, 386, 65535},    {0, 40, 511},  {1, 1, 15},   {6, 30, 48}, {6, 30, 48}, {0, 128, 512}},
  {12, 3840, 2748, 1, 9, {1, 386, 65535},    {0, 40, 511},  {1, 1, 15},   {6, 30, 48}, {6, 30, 48}, {0, 128, 512}},
  {28, 1600, 1200, 0, 6, {1, 512, 65534},    {0, 128, 255}, {1, 1, 6},    {6, 35, 38}, {6, 97, 97}, {0, 128, 512}},
  {29, 1600, 1200, 1, 6, {1, 512, 65534},    {0, 128, 255}, {1, 1, 6},    {6, 35, 38}, {6, 97, 97}, {0, 128, 512}},
};
// clang-format on

TEST(ModelCatalogue, EveryListedTypeWithBothVariantValues) {
  for (const Model& m : kExpected) {
    for (int32_t variant : {0, 1}) {
      SCOPED_TRACE("type " + std::to_string(m.type) + " variant " + std::to_string(variant));
      CameraDevice device(2);
      device.identity.variantFlag = variant;
      kit::AllocateParamRanges(2);
      ASSERT_EQ(kit::ApplyModelCatalogue(device, m.type), 0);
      EXPECT_EQ(device.identity.maxWidth, m.width);
      EXPECT_EQ(device.identity.maxHeight, m.height);
      EXPECT_EQ(device.identity.colorSensor, m.color);
      EXPECT_EQ(device.geometry.sensorMode, m.fullMode);
      EXPECT_EQ(kit::StandardResolution(m.fullMode).width, m.width);
      EXPECT_EQ(kit::StandardResolution(m.fullMode).height, m.height);
      EXPECT_EQ(device.Channel(0)->width.load(), m.width);
      EXPECT_EQ(device.Channel(0)->height.load(), m.height);
      const kit::CatalogueRanges* ranges = kit::ParamRangesOf(2);
      ASSERT_NE(ranges, nullptr);
      EXPECT_TRUE(ranges->exposure == m.exposure);
      EXPECT_TRUE(ranges->param12 == m.p12);
      EXPECT_TRUE(ranges->param13 == m.p13);
      EXPECT_TRUE(ranges->pixelClock == (variant != 0 ? m.p15Variant : m.p15));
      EXPECT_TRUE(ranges->param9to11 == m.p9to11);
      EXPECT_EQ(ranges->available9to11, m.color);
      EXPECT_EQ(ranges->available6and38, m.color);
      kit::ReleaseParamRanges(2);
    }
  }
}

TEST(ModelCatalogue, AnUnlistedTypeWritesNothing) {
  for (int32_t type : {0, 13, 27, 30, -1}) {
    CameraDevice device(1);
    device.Channel(0)->width.store(77);
    kit::AllocateParamRanges(1);
    EXPECT_EQ(kit::ApplyModelCatalogue(device, type), -1) << type;
    EXPECT_EQ(device.identity.maxWidth, 0);
    EXPECT_EQ(device.identity.maxHeight, 0);
    EXPECT_EQ(device.geometry.sensorMode, 0);
    EXPECT_EQ(device.Channel(0)->width.load(), 77);
    EXPECT_EQ(kit::ParamRangesOf(1)->exposure.maximum, 0) << "ranges stay at zero";
    kit::ReleaseParamRanges(1);
  }
}

TEST(RegionChannel, NewChannelsCarryTheirNamesAndDefaults) {
  CameraDevice device(1);
  kit::RoiChannel* channel0 = device.Channel(0);
  ASSERT_NE(channel0, nullptr);
  EXPECT_STREQ(channel0->live.windowClassName.get(), "Varnel SDK Window Class0 1");
  EXPECT_STREQ(channel0->live.windowTitle.get(), "live view");
  EXPECT_TRUE(channel0->recorderIdle.load());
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
