// Device properties: model defaults, the properties with a meaning, plain
// storage, and the state rules every entry point follows.
#include <functional>
#include <string>

#include "sim_support.h"

namespace simtest {
namespace {

using SimPropertyTest = SimTest;

// What one sensor type should report right after opening, together with an exposure count for the
// timing test.
struct ModelCase {
  int32_t type;
  int32_t width, height;
  int32_t colour;       // property 55's default
  int32_t clock;        // property 15 with variant 0
  int32_t clockVariant; // property 15 with variant 1
  int32_t fullMode;
  int32_t typicalCount; // the exposure count users get as default
};

// The values are written out here rather than read from the simulator, so a change to a model's
// defaults shows up as a failure.
const ModelCase kModels[] = {
    {1, 2592, 1944, 1, 36, 96, 8, 1561},  {2, 2048, 1536, 1, 40, 40, 7, 1561},
    {3, 1280, 1024, 1, 38, 38, 5, 537},   {4, 1280, 1024, 0, 40, 40, 5, 1049},
    {5, 752, 480, 1, 38, 38, 2, 480},     {6, 752, 480, 0, 38, 38, 2, 480},
    {7, 1600, 1200, 1, 37, 37, 6, 537},   {8, 2592, 1944, 0, 36, 96, 8, 1561},
    {9, 1280, 1024, 0, 40, 85, 5, 512},   {10, 1280, 1024, 1, 40, 85, 5, 512},
    {11, 3840, 2748, 0, 30, 30, 9, 386},  {12, 3840, 2748, 1, 30, 30, 9, 386},
    {28, 1600, 1200, 0, 35, 97, 6, 512},  {29, 1600, 1200, 1, 35, 97, 6, 512},
};

// GoogleTest finds this by argument lookup and uses it to print the parameter as, for instance,
// "type 5".
void PrintTo(const ModelCase& c, std::ostream* os) { *os << "type " << c.type; }

class SimModelTest : public SimTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(SimModelTest, OpensWithTheModelsGeometryAndDefaults) {
  const ModelCase& m = GetParam();
  // Two cameras of the same type: camera 0 with variant 0 and camera 1 with variant 1. They are
  // otherwise alike, so the pair shows what the variant does to property 15, for example 36
  // against 96 on type 1.
  Setup(("type=" + std::to_string(m.type) + ";type=" + std::to_string(m.type) + ",variant=1")
            .c_str());
  EXPECT_EQ(Reg(0, 84), m.type);
  EXPECT_EQ(Reg(0, 55), m.colour);
  EXPECT_EQ(Reg(0, 120), 0);
  EXPECT_EQ(Reg(0, 15), m.clock);
  EXPECT_EQ(Reg(0, 27), 1);
  EXPECT_EQ(Reg(0, 29), 3);
  EXPECT_EQ(Reg(0, 93), 1);
  int32_t mode = -1, w = 0, h = 0, x = -1, y = -1;
  ASSERT_EQ(QEL_USBIO_API_GetMode(0, &mode), 0);
  EXPECT_EQ(mode, m.fullMode);
  ASSERT_EQ(QEL_USBIO_API_GetResolution(0, &w, &h, &x, &y), 0);
  EXPECT_EQ(w, m.width);
  EXPECT_EQ(h, m.height);

  ASSERT_EQ(QEL_USBIO_API_Open(1), 0);
  // Property 119 reports the variant.
  EXPECT_EQ(Reg(1, 119), 1);
  EXPECT_EQ(Reg(1, 15), m.clockVariant);
}

TEST_P(SimModelTest, ExposureIsShortInitiallyAndPlausibleAtTheTypicalCount) {
  const ModelCase& m = GetParam();
  Setup(("fps=1000,type=" + std::to_string(m.type)).c_str());
  // Below 1 ms: the configured rate alone sets the pace, up to 1000 fps.
  EXPECT_FLOAT_EQ(Fps(0), 1000.0f);
  // The count is split over two properties, the upper part in 83 and the lower 16 bits in 7. All
  // counts in kModels are below 65536, so 83 gets 0.
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 83, m.typicalCount >> 16), 0);
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 7, m.typicalCount & 0xFFFF), 0);
  // With the configured rate at 1000 fps, an exposure longer than 1 ms sets the pace, so 1000
  // divided by the rate gives the exposure back in ms. For type 1 that is 699 * 1561 / 36000,
  // about 30.3 ms or 33 fps.
  const double exposureMs = 1000.0 / Fps(0);
  EXPECT_GE(exposureMs, 5.0);
  EXPECT_LE(exposureMs, 40.0);
}

// Names the instances after the sensor type, such as Type11, instead of the running index.
// GoogleTest needs these names to be unique, so a type may stand in kModels just once.
INSTANTIATE_TEST_SUITE_P(Models, SimModelTest, testing::ValuesIn(kModels),
                         [](const auto& info) { return "Type" + std::to_string(info.param.type); });

// Type 13 is not in kModels. The camera still reports the number it was given, but has 640 x 480
// and mode 1 alone.
TEST_F(SimPropertyTest, UnknownSensorTypeIsASmallMonochromeSensor) {
  Setup("type=13");
  EXPECT_EQ(Reg(0, 84), 13);
  EXPECT_EQ(Reg(0, 55), 0);
  int32_t w = 0, h = 0, x = 0, y = 0, count = 0, modes[10] = {};
  ASSERT_EQ(QEL_USBIO_API_GetResolution(0, &w, &h, &x, &y), 0);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  ASSERT_EQ(QEL_USBIO_API_GetModeList(0, &count, modes), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(modes[0], 1);
}

// CalcFps = the configured rate, or 1000 / exposure when the exposure is
// longer; exposure times worked out by hand from the timing properties.
struct TimingCase {
  // The whole camera description; "p" and a number sets the initial value of that property, in
  // decimal or hex.
  const char* description;
  double exposureMs;  // 0: shorter than the frame period
  double fps;
};

TEST_F(SimPropertyTest, CalcFpsFollowsExposureCountAndTiming) {
  // Each row changes a few timing properties and gives the exposure that follows. In the second
  // row 83 supplies bits 16 and up, making the count 0x12345; in the fourth the same digits
  // written to 7 alone are cut to 0x2345. On type 9, setting 87 to 5000 changes nothing, while 90
  // and 54 do.
  const TimingCase cases[] = {
      // type 1: (87 + 78 + 1 + 468) / (15 * 1000) ms per count
      {"type=1,fps=1000,p7=5150", 699.0 * 5150 / 36000, 1000},
      {"type=1,fps=1000,p83=1,p7=0x2345", 699.0 * 0x12345 / 36000, 1000},
      {"type=1,fps=1000,p15=72,p7=5150", 699.0 * 5150 / 72000, 1000},
      {"type=1,fps=1000,p7=0x12345", 699.0 * 0x2345 / 36000, 1000},  // 7 holds 16 bits
      {"type=3,fps=1000,p87=1000,p78=0,p15=40,p7=400", 10.0, 1000},
      {"type=11,fps=1000,p78=500,p15=48,p7=100", (2148.0 * 100 + 1010) / 96000, 1000},
      {"type=5,fps=1000,p7=480", (1583.0 * 480 + 1328) / 38000, 1000},
      // dual-region models: 90 and 54 instead of 87 and 78
      {"type=9,fps=1000,p7=5120", 5120.0 * 98 * 16 / 40000, 1000},
      {"type=9,fps=1000,p7=5120,p87=5000", 5120.0 * 98 * 16 / 40000, 1000},
      {"type=9,fps=1000,p7=5120,p54=196", 5120.0 * 196 * 16 / 40000, 1000},
      {"type=9,fps=1000,p7=5120,p90=1", 5121.0 * 98 * 16 / 40000, 1000},
      {"type=10,variant=1,fps=1000,p7=5120", 5120.0 * 98 * 8 / 85000, 1000},
      // shorter than the period: the configured rate
      {"type=2,fps=25,p7=1561", 0, 25},
      {"type=2,fps=12.5,p7=0", 0, 12.5},
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(c.description);
    Setup(c.description);
    // The longer of exposure and frame period decides. In the row with 10 ms at 1000 fps the
    // period is 1 ms, so 100 fps is expected; an exposure of 0 leaves the configured rate.
    const double expected = c.exposureMs > 1000.0 / c.fps ? 1000.0 / c.exposureMs : c.fps;
    // The tolerance is relative because CalcFps delivers a float, and the expected rates range
    // from under 1 to 1000 fps.
    EXPECT_NEAR(Fps(0), expected, expected * 1e-5);
    QEL_USBIO_API_Close(0);
  }
}

TEST_F(SimPropertyTest, OpenResetsRegionTriggerAndGeometry) {
  Setup("type=1");
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 27, 3), 0);
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 29, 0), 0);
  // Property 87 is the counterpart: an ordinary stored value that must outlive closing and
  // opening, while the others return to their defaults.
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 87, 77), 0);
  ASSERT_EQ(QEL_USBIO_API_SetMode(0, 4), 0);
  ASSERT_EQ(QEL_USBIO_API_Close(0), 0);
  ASSERT_EQ(QEL_USBIO_API_Open(0), 0);
  EXPECT_EQ(Reg(0, 27), 1);
  EXPECT_EQ(Reg(0, 29), 3);
  EXPECT_EQ(Reg(0, 87), 77);  // the device keeps the rest
  int32_t mode = 0;
  ASSERT_EQ(QEL_USBIO_API_GetMode(0, &mode), 0);
  // Mode 4 was set before closing; opening goes back to the full mode of type 1.
  EXPECT_EQ(mode, 8);
}

TEST_F(SimPropertyTest, RunningFlagAndFrameCounters) {
  Setup("type=5,fps=1000");
  EXPECT_EQ(Reg(0, 56), 0);
  EXPECT_EQ(QEL_USBIO_API_SetReg(0, 56, 1), 0);  // accepted, but follows acquisition
  EXPECT_EQ(Reg(0, 56), 0);
  // Starting from 1000 shows that frames add to the stored value rather than replace it.
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 82, 1000), 0);

  ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
  EXPECT_EQ(Reg(0, 56), 1);
  ASSERT_EQ(qel_sim_wait_frames(0, 3, 10000), 0);
  // Stopping first keeps the counters still, so that the delivered count and property 82 can be
  // compared exactly.
  ASSERT_EQ(QEL_USBIO_API_Stop(0), 0);
  EXPECT_EQ(Reg(0, 56), 0);

  const int64_t delivered = qel_sim_frames_delivered(0);
  EXPECT_GE(delivered, 3);
  EXPECT_EQ(Reg(0, 82), 1000 + delivered);  // counts with or without a callback
  EXPECT_EQ(Reg(0, 81), 0);
  // Frames delivered by hand while the camera is stopped count in the same way, taking 82 from
  // 1000 + delivered to 1002 + delivered.
  ASSERT_EQ(qel_sim_deliver(0, 2), 2);
  EXPECT_EQ(qel_sim_frames_delivered(0), delivered + 2);
  EXPECT_EQ(Reg(0, 82), 1002 + delivered);
}

TEST_F(SimPropertyTest, OtherPropertiesAreStoredAndSensorTypeIsReadOnly) {
  Setup("type=2");
  // A property that was never set reads as 0. Any number serves as storage, negative ones
  // included, as the -1 below shows.
  EXPECT_EQ(Reg(0, 4321), 0);
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 4321, -5), 0);
  EXPECT_EQ(Reg(0, 4321), -5);
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, -1, 7), 0);
  EXPECT_EQ(Reg(0, -1), 7);
  EXPECT_EQ(QEL_USBIO_API_SetReg(0, 84, 1), QEL_SIM_E_READ_ONLY);
  EXPECT_EQ(Reg(0, 84), 2);

  // Behind the kit's back: no log line, open or not.
  qel_sim_log_clear();
  int32_t value = 0;
  EXPECT_EQ(qel_sim_set_prop(0, 96, 1), 0);
  EXPECT_EQ(qel_sim_get_prop(0, 96, &value), 0);
  EXPECT_EQ(value, 1);
  // Has to be checked before the Reg call that follows, because that goes through GetReg and adds
  // a line to the log.
  EXPECT_EQ(qel_sim_log_count(), 0);
  EXPECT_EQ(Reg(0, 96), 1);
  // Refused here: the sensor type, the running flag, a camera that does not exist and a null
  // output. Unlike SetReg, which accepts a write to 56 and ignores it, this function answers -1.
  EXPECT_EQ(qel_sim_set_prop(0, 84, 1), -1);
  EXPECT_EQ(qel_sim_set_prop(0, 56, 1), -1);
  EXPECT_EQ(qel_sim_set_prop(1, 96, 1), -1);
  EXPECT_EQ(qel_sim_get_prop(0, 96, nullptr), -1);
  ASSERT_EQ(QEL_USBIO_API_Close(0), 0);
  // The camera is closed at this point, and the property can still be read, with the type
  // unchanged.
  EXPECT_EQ(qel_sim_get_prop(0, 84, &value), 0);
  EXPECT_EQ(value, 2);
}

TEST_F(SimPropertyTest, UnusedEntryPointsKeepValuesApart) {
  Setup("type=1");
  int32_t v = -1;
  EXPECT_EQ(QEL_USBIO_API_GetGPIO(0, &v), 0);
  EXPECT_EQ(v, 0);
  // Address 5 is used in every store with a different value, and for I2c under two device numbers.
  // If any two shared their storage, a later write would show up in an earlier one's read.
  ASSERT_EQ(QEL_USBIO_API_SetI2c(0, 0x30, 5, 11), 0);
  ASSERT_EQ(QEL_USBIO_API_SetI2c(0, 0x31, 5, 12), 0);
  ASSERT_EQ(QEL_USBIO_API_SetSensor(0, 5, 13), 0);
  ASSERT_EQ(QEL_USBIO_API_SetEeprom(0, 5, 14), 0);
  ASSERT_EQ(QEL_USBIO_API_SetRegReq(0, 5, 15), 0);
  // Pairs of a read and its expected value. The reads at address 6, which was never written, must
  // give 0 and not the neighbour's value.
  const std::pair<std::function<int32_t(int32_t*)>, int32_t> reads[] = {
      {[](int32_t* o) { return QEL_USBIO_API_GetI2c(0, 0x30, 5, o); }, 11},
      {[](int32_t* o) { return QEL_USBIO_API_GetI2c(0, 0x31, 5, o); }, 12},
      {[](int32_t* o) { return QEL_USBIO_API_GetI2c(0, 0x30, 6, o); }, 0},
      {[](int32_t* o) { return QEL_USBIO_API_GetSensor(0, 5, o); }, 13},
      {[](int32_t* o) { return QEL_USBIO_API_GetEeprom(0, 5, o); }, 14},
      {[](int32_t* o) { return QEL_USBIO_API_GetRegReq(0, 5, o); }, 15},
      {[](int32_t* o) { return QEL_USBIO_API_GetRegReq(0, 6, o); }, 0},
  };
  for (const auto& [read, expected] : reads) {
    // Starts at -1 so that an expected 0 proves the call wrote its output.
    int32_t value = -1;
    EXPECT_EQ(read(&value), 0);
    EXPECT_EQ(value, expected);
  }
}

// Every per-camera entry point but Open and Destroy needs an open camera;
// none writes through a null pointer.
TEST_F(SimPropertyTest, StateAndArgumentRules) {
  // Leaves the camera closed, since the first group of checks needs it that way.
  Setup("type=1", false);
  int32_t a = 0, b = 0, c = 0, d = 0, list[16];
  float f = 0;
  char text[16];
  // All arguments here are ones an open camera could take, so the closed state is the one reason
  // left to refuse. The index in the failure message tells which call it was.
  const std::function<int32_t()> needOpen[] = {
      [&] { return QEL_USBIO_API_Close(0); },
      [&] { return QEL_USBIO_API_Start(0); },
      [&] { return QEL_USBIO_API_Stop(0); },
      [&] { return QEL_USBIO_API_GetReg(0, 84, &a); },
      [&] { return QEL_USBIO_API_SetReg(0, 27, 1); },
      [&] { return QEL_USBIO_API_SetCallback(0, 0, nullptr, nullptr); },
      [&] { return QEL_USBIO_API_GetMode(0, &a); },
      [&] { return QEL_USBIO_API_SetMode(0, 8); },
      [&] { return QEL_USBIO_API_GetBinSkip(0, &a, &b, &c, &d); },
      [&] { return QEL_USBIO_API_SetBinSkip(0, 2592, 1944, 1, 0); },
      [&] { return QEL_USBIO_API_GetBinSkipList(0, 0, &a, list); },
      [&] { return QEL_USBIO_API_GetName(0, text); },
      [&] { return QEL_USBIO_API_GetSerialNum(0, text); },
      [&] { return QEL_USBIO_API_GetModeList(0, &a, list); },
      [&] { return QEL_USBIO_API_GetFrateList(0, &a, list); },
      [&] { return QEL_USBIO_API_GetResolution(0, &a, &b, &c, &d); },
      [&] { return QEL_USBIO_API_SetResolution(0, 640, 480, 0, 0); },
      [&] { return QEL_USBIO_API_CalcFps(0, &f); },
      [&] { return QEL_USBIO_API_GetGPIO(0, &a); },
      [&] { return QEL_USBIO_API_SetSensor(0, 1, 2); },
  };
  for (size_t i = 0; i < std::size(needOpen); ++i) {
    EXPECT_EQ(needOpen[i](), QEL_SIM_E_NOT_OPEN) << "call " << i;
  }
  // Destroy is the reverse of the calls above: it works on a closed camera and is refused on an
  // open one.
  EXPECT_EQ(QEL_USBIO_API_Destroy(0), 0);
  EXPECT_EQ(QEL_USBIO_API_Open(-1), QEL_SIM_E_NO_CAMERA);
  // One camera is configured, so 0 is the last valid number.
  EXPECT_EQ(QEL_USBIO_API_Open(1), QEL_SIM_E_NO_CAMERA);

  ASSERT_EQ(QEL_USBIO_API_Open(0), 0);
  EXPECT_EQ(QEL_USBIO_API_Open(0), QEL_SIM_E_OPEN);
  EXPECT_EQ(QEL_USBIO_API_Destroy(0), QEL_SIM_E_OPEN);
  // Where a call has several outputs, one null among good pointers must be enough for the refusal.
  // The camera is open by now, so QEL_SIM_E_NOT_OPEN cannot hide the result.
  const std::function<int32_t()> nulls[] = {
      [] { return QEL_USBIO_API_GetApiVersion(nullptr); },
      [] { return QEL_USBIO_API_GetReg(0, 84, nullptr); },
      [] { return QEL_USBIO_API_GetMode(0, nullptr); },
      [&] { return QEL_USBIO_API_GetBinSkip(0, &a, &b, nullptr, &d); },
      [&] { return QEL_USBIO_API_GetBinSkipList(0, 0, &a, nullptr); },
      [] { return QEL_USBIO_API_GetName(0, nullptr); },
      [] { return QEL_USBIO_API_GetSerialNum(0, nullptr); },
      [&] { return QEL_USBIO_API_GetModeList(0, nullptr, list); },
      [&] { return QEL_USBIO_API_GetFrateList(0, &a, nullptr); },
      [&] { return QEL_USBIO_API_GetResolution(0, &a, &b, &c, nullptr); },
      [] { return QEL_USBIO_API_CalcFps(0, nullptr); },
      [] { return QEL_USBIO_API_GetGPIO(0, nullptr); },
      [] { return QEL_USBIO_API_GetI2c(0, 1, 2, nullptr); },
      [] { return QEL_USBIO_API_GetEeprom(0, 1, nullptr); },
  };
  for (size_t i = 0; i < std::size(nulls); ++i) {
    EXPECT_EQ(nulls[i](), QEL_SIM_E_NULL) << "call " << i;
  }
  // The callback index is checked at both ends: 3 is too high and -1 too low.
  EXPECT_EQ(QEL_USBIO_API_SetCallback(0, 3, nullptr, nullptr), QEL_SIM_E_ARGUMENT);
  EXPECT_EQ(QEL_USBIO_API_SetCallback(0, -1, nullptr, nullptr), QEL_SIM_E_ARGUMENT);

  ASSERT_EQ(QEL_USBIO_API_GetFrateList(0, &a, list), 0);
  EXPECT_GE(a, 1);
  // The list passed in has 16 elements, so a larger count would mean writing past its end.
  EXPECT_LE(a, 16);

  ASSERT_EQ(QEL_USBIO_API_Start(0), 0);
  // A second Start is an error, whereas a second Stop is not.
  EXPECT_EQ(QEL_USBIO_API_Start(0), QEL_SIM_E_RUNNING);
  EXPECT_EQ(QEL_USBIO_API_Stop(0), 0);
  EXPECT_EQ(QEL_USBIO_API_Stop(0), 0);  // stopping a stopped camera is harmless
  EXPECT_EQ(QEL_USBIO_API_Close(0), 0);
  // The first Close really closed the camera: another one finds it not open, and Destroy is
  // allowed again.
  EXPECT_EQ(QEL_USBIO_API_Close(0), QEL_SIM_E_NOT_OPEN);
  EXPECT_EQ(QEL_USBIO_API_Destroy(0), 0);
}

}  // namespace
}  // namespace simtest
