// Binning and skipping against the virtual camera: the requests each model
// allows with the factor codes sent, the checks that change nothing, the end of
// a window, and the restart of a running camera whose size changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sensor_fixture.h"

namespace sensortest {
namespace {

class BinSkipTest : public SensorTest {};

// What one model is expected to do. For a listed model, full is the frame size of mode fullMode:
// the size a camera returns to when a reduction is switched off, and the size the divisors apply
// to. The row {"110", "100", "100"} reads: kind 0 allows off and halving, kinds 1 and 2 allow off
// alone.
struct ModelEntry {
  int32_t type;
  ImageSize full;
  int32_t fullMode;
  // per kind 0, 1, 2: the allowed values 0, 1, 2 as '1' / '0'
  const char* allowed[3];
};

const ModelEntry kModels[] = {
    {1, {2592, 1944}, 8, {"111", "111", "111"}},  {2, {2048, 1536}, 7, {"111", "111", "111"}},
    {8, {2592, 1944}, 8, {"111", "111", "111"}},  {11, {3840, 2748}, 9, {"111", "111", "111"}},
    {12, {3840, 2748}, 9, {"111", "111", "111"}}, {3, {1280, 1024}, 5, {"110", "100", "100"}},
    {4, {1280, 1024}, 5, {"110", "100", "100"}},  {5, {752, 480}, 2, {"100", "111", "100"}},
    {6, {752, 480}, 2, {"100", "111", "100"}},    {7, {1600, 1200}, 6, {"111", "110", "110"}},
    {9, {1280, 1024}, 5, {"111", "110", "110"}},  {10, {1280, 1024}, 5, {"111", "110", "110"}},
    {28, {1600, 1200}, 6, {"111", "110", "110"}}, {29, {1600, 1200}, 6, {"111", "110", "110"}},
    // an unlisted model allows nothing
    {13, {640, 480}, 1, {"000", "000", "000"}},
};

// One camera per model goes through all nine pairs of kind and value. Each step expects the full
// size when it begins, so a step that reduces has to undo its reduction.
TEST_F(BinSkipTest, EveryModelAllowsExactlyItsRequestsAndSendsTheFactorCode) {
  for (const ModelEntry& model : kModels) {
    OpenCamera("type=" + std::to_string(model.type));
    // Every listed model allows value 0 of kind 0, so this one character tells a listed model from
    // the unlisted one.
    const bool listed = model.allowed[0][0] == '1';
    if (listed) {
      // On a camera just opened, the first reduction re-sends the mode as well. Done once here,
      // that leaves the loop with traffic that depends on the request alone.
      ASSERT_EQ(VarnelSDK_SetBinSkip(0, 0, 0), 0) << "the mode applied once";
    }
    const ImageSize start = listed ? model.full : Size();
    for (int32_t kind = 0; kind <= 2; ++kind) {
      for (int32_t value = 0; value <= 2; ++value) {
        SCOPED_TRACE("type " + std::to_string(model.type) + " value " + std::to_string(value) +
                     " kind " + std::to_string(kind));
        const bool allowed = model.allowed[kind][value] == '1';
        // The device itself knows kinds 0 and 1 only: it refuses a reduction
        // of another kind, which the kit passes on and does not put in force.
        const bool refused = allowed && value > 0 && kind > 1;
        ClearLog();
        // 5 is the device's own answer handed on, -1 the kit's refusal. Type 1 with value 1 gives
        // 0 for kinds 0 and 1 but 5 for kind 2; type 3 with value 2 gives -1 for every kind. The
        // two reads are expected even when the kit refuses.
        ASSERT_EQ(VarnelSDK_SetBinSkip(0, value, kind), refused ? 5 : allowed ? 0 : -1);
        Lines traffic = {"GetReg 0 27 -> 0", "GetResolution 0 -> 0"};
        if (allowed && value == 0) {
          // re-sending the mode is what switches a reduction off
          traffic.push_back("GetMode 0 -> 0");
          traffic.push_back("SetMode 0 " + std::to_string(model.fullMode) + " -> 0");
        }
        if (allowed && value > 0) {
          // Value 1 is sent as code 1, value 2 as code 3.
          const int32_t code = value == 2 ? 3 : value;
          traffic.push_back("SetBinSkip 0 " + std::to_string(model.full.width) + " " +
                            std::to_string(model.full.height) + " " + std::to_string(code) + " " +
                            std::to_string(kind) + (kind <= 1 ? " -> 0" : " -> 5"));
        }
        EXPECT_EQ(Geometry(), traffic);
        // Values 0, 1 and 2 divide by 1, 2 and 4: 2592x1944 with value 2 becomes 648x486.
        const int32_t divisor = value == 2 ? 4 : value + 1;
        const ImageSize reduced = {model.full.width / divisor, model.full.height / divisor};
        EXPECT_EQ(Size(), allowed && !refused ? reduced : start);
        // Without this, a refused request that follows would find the reduced size: type 3 would
        // still be at 640x512 when value 2 of kind 0 is refused, where 1280x1024 is expected.
        if (allowed && !refused && value > 0) {
          ASSERT_EQ(VarnelSDK_SetBinSkip(0, 0, 0), 0);
        }
      }
    }
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

// Each case opens a new camera and sends one request that has to fail. The whole log is compared,
// so a device call too many fails the test as well, and the factor read back afterwards shows that
// nothing was reduced.
TEST_F(BinSkipTest, RefusedRequestsChangeNothing) {
  struct Case {
    const char* name;
    const char* camera;
    int32_t region;  // property 27, set behind the kit's back
    int32_t value;
    int32_t kind;
    int32_t code;
    Lines traffic;
  };
  // The traffic shows the order of the checks: a wrong region ends the request before the window
  // is read, a wrong value is refused only after both reads. A read that fails is reported as -1,
  // not with the device's code (-3 or 5 below).
  const Lines checks = {"GetReg 0 27 -> 0", "GetResolution 0 -> 0"};
  const Case cases[] = {
      {"value 3", "type=1", 1, 3, 0, VARNEL_ERR_ARGUMENT, checks},
      {"value -1", "type=1", 1, -1, 0, VARNEL_ERR_ARGUMENT, checks},
      {"region 2 of a multi-region model", "type=1,multiroi=1", 2, 1, 0, VARNEL_ERR_REGION,
       {"GetReg 0 27 -> 0"}},
      {"region 0 of a dual-region model", "type=9", 0, 0, 0, VARNEL_ERR_REGION,
       {"GetReg 0 27 -> 0"}},
      {"region unreadable", "type=1,fail.GetReg.27=-3", 1, 1, 0, -1, {"GetReg 0 27 -> -3"}},
      {"window unreadable", "type=1,fail.GetResolution=5", 1, 1, 0, -1,
       {"GetReg 0 27 -> 0", "GetResolution 0 -> 5"}},
      {"type 4, quarter with kind 0", "type=4", 1, 2, 0, -1, checks},
      {"type 4, halve with kind 1", "type=4", 1, 1, 1, -1, checks},
      {"type 6, halve with kind 0", "type=6", 1, 1, 0, -1, checks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenCamera(c.camera);
    ASSERT_EQ(qel_sim_set_prop(0, 27, c.region), 0);
    ClearLog();
    EXPECT_EQ(VarnelSDK_SetBinSkip(0, c.value, c.kind), c.code);
    EXPECT_EQ(Log(), c.traffic);
    ASSERT_EQ(qel_sim_set_prop(0, 27, 1), 0);
    // Lifting a failure that was not set has to return 0 too, since most cases set none.
    ASSERT_EQ(qel_sim_unfail(0, "GetReg.27"), 0);
    int32_t factor = -1;
    ASSERT_EQ(VarnelSDK_GetBinSkip(0, &factor, 0), 0);
    EXPECT_EQ(factor, 0) << "no reduction in the device";
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }
}

TEST_F(BinSkipTest, FailuresAfterTheChecks) {
  // The mode cannot be re-sent: -2, nothing reduced.
  OpenCamera("type=1,fail.GetMode=5");
  EXPECT_EQ(VarnelSDK_SetBinSkip(0, 1, 0), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(Geometry(), (Lines{"GetReg 0 27 -> 0", "GetResolution 0 -> 0", "GetMode 0 -> 5"}));
  EXPECT_EQ(Size(), (ImageSize{2592, 1944}));
  ASSERT_EQ(VarnelSDK_Close(0), 0);

  // The frame timing cannot be renewed: -1 after the device reduced; channel 0
  // keeps its size until the next start sizes it from the device.
  OpenCamera("type=1,fail.CalcFps=4");
  // Once the mode has been applied by hand, the request does not re-send it and goes from the
  // checks straight to the reduction.
  ASSERT_EQ(VarnelSDK_SetMode(0, 8), 0);
  ClearLog();
  EXPECT_EQ(VarnelSDK_SetBinSkip(0, 1, 0), -1);
  EXPECT_EQ(LogMatching({"SetBinSkip", "CalcFps"}),
            (Lines{"SetBinSkip 0 2592 1944 1 0 -> 0", "CalcFps 0 -> 4"}));
  EXPECT_EQ(Size(), (ImageSize{2592, 1944}));
  ASSERT_EQ(VarnelSDK_Close(0), 0);

  // A refusal of the device is reported with its code, and the reduction is
  // not in force: no renewal of the frame timing, channel 0 keeps the size the
  // device delivers.  (With the mode re-sent first, that is the mode's full
  // frame: the re-sent mode dropped the window.)
  OpenCamera("type=1,fail.SetBinSkip=5");
  ASSERT_EQ(VarnelSDK_SetMode(0, 8), 0);
  ClearLog();
  EXPECT_EQ(VarnelSDK_SetBinSkip(0, 2, 0), 5);
  EXPECT_EQ(LogMatching({"SetBinSkip", "CalcFps"}), Lines{"SetBinSkip 0 2592 1944 3 0 -> 5"});
  EXPECT_EQ(Size(), (ImageSize{2592, 1944}));
  ASSERT_EQ(VarnelSDK_Close(0), 0);
  OpenCamera("type=1,fail.SetBinSkip=5");
  const ResolutionRecord window = {1, 640, 480, 16, 8};
  ASSERT_EQ(VarnelSDK_SetResolution(0, &window), 0);
  ASSERT_EQ(Size(), (ImageSize{640, 480}));
  EXPECT_EQ(VarnelSDK_SetBinSkip(0, 1, 0), 5);
  EXPECT_EQ(Size(), (ImageSize{2592, 1944}));
}

TEST_F(BinSkipTest, AReductionEndsTheWindowAndReducesTheFullFrame) {
  OpenCamera("type=1");
  const ResolutionRecord window = {1, 640, 480, 16, 8};
  ASSERT_EQ(VarnelSDK_SetResolution(0, &window), 0);
  EXPECT_EQ(Size(), (ImageSize{640, 480}));
  ClearLog();
  ASSERT_EQ(VarnelSDK_SetBinSkip(0, 1, 0), 0);
  // The first GetResolution still meets the 640x480 window; it is the second one that makes
  // SetBinSkip carry 2592 1944.
  EXPECT_EQ(Geometry(), (Lines{"GetReg 0 27 -> 0", "GetResolution 0 -> 0", "GetMode 0 -> 0",
                               "SetMode 0 8 -> 0", "GetResolution 0 -> 0",
                               "SetBinSkip 0 2592 1944 1 0 -> 0"}))
      << "the window is read again after the mode dropped it";
  EXPECT_EQ(Size(), (ImageSize{1296, 972}));
  // The resolution record describes the area before the reduction: its width is 2592 while channel
  // 0 delivers 1296.
  const ResolutionRecord after = Resolution();
  EXPECT_EQ(after.active, 0) << "region 1 has no window any more";
  EXPECT_EQ(after.width, 2592);
  EXPECT_EQ(after.offsetX, 0);
}

TEST_F(BinSkipTest, GetBinSkipReportsTheDevicesFactorForTheKindInForce) {
  OpenCamera("type=1");
  ASSERT_EQ(VarnelSDK_SetBinSkip(0, 2, 0), 0);
  EXPECT_EQ(Size(), (ImageSize{648, 486}));
  ClearLog();
  int32_t value = -1;
  ASSERT_EQ(VarnelSDK_GetBinSkip(0, &value, 0), 0);
  // What was set does not read back as the same number: value 2 went out as code 3, and the code
  // is what comes back.
  EXPECT_EQ(value, 3) << "the factor code, as the device reports it";
  ASSERT_EQ(VarnelSDK_GetBinSkip(0, &value, 1), 0);
  EXPECT_EQ(value, 0) << "another kind is in force";
  EXPECT_EQ(Log(), (Lines{"GetBinSkip 0 -> 0", "GetBinSkip 0 -> 0"}));

  ClearLog();
  // A null pointer is refused before the device is asked, hence the empty log.
  EXPECT_EQ(VarnelSDK_GetBinSkip(0, nullptr, 0), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(Log(), Lines{});
  ASSERT_EQ(qel_sim_fail(0, "GetBinSkip", 5), 0);
  // -7 is a marker no answer uses: a failed query must leave the caller's variable untouched.
  value = -7;
  EXPECT_EQ(VarnelSDK_GetBinSkip(0, &value, 0), 5);
  EXPECT_EQ(value, -7);
}

TEST_F(BinSkipTest, GetBinSkipListPutsNoReductionFirst) {
  struct Case {
    const char* camera;
    int32_t kind;
    int32_t code;
    int32_t count;
    std::vector<int32_t> list;
    Lines traffic;
  };
  // -7 marks what must stay unwritten. Type 3 with kind 0 reports a count of 2 and fills {0, 1},
  // leaving the third entry alone. Kinds 2 and -1 are refused without a device call, although
  // SetBinSkip hands kind 2 on for some models.
  const Case cases[] = {
      {"type=1", 0, 0, 3, {0, 1, 3}, {"GetBinSkipList 0 0 -> 0"}},
      {"type=3", 0, 0, 2, {0, 1, -7}, {"GetBinSkipList 0 0 -> 0"}},
      {"type=3", 1, 0, 1, {0, -7, -7}, {"GetBinSkipList 0 1 -> 0"}},
      {"type=7", 1, 0, 2, {0, 1, -7}, {"GetBinSkipList 0 1 -> 0"}},
      {"type=1", 2, -1, -7, {-7, -7, -7}, {}},
      {"type=1", -1, -1, -7, {-7, -7, -7}, {}},
      {"type=1,fail.GetBinSkipList=6", 0, 6, -7, {-7, -7, -7}, {"GetBinSkipList 0 0 -> 6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.camera) + " kind " + std::to_string(c.kind));
    OpenCamera(c.camera);
    int32_t count = -7;
    int32_t list[3] = {-7, -7, -7};
    EXPECT_EQ(VarnelSDK_GetBinSkipList(0, c.kind, &count, list), c.code);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(std::vector<int32_t>(list, list + 3), c.list);
    EXPECT_EQ(Log(), c.traffic);
    ASSERT_EQ(VarnelSDK_Close(0), 0);
  }

  OpenCamera("type=1");
  int32_t count = -7;
  int32_t list[3] = {-7, -7, -7};
  EXPECT_EQ(VarnelSDK_GetBinSkipList(0, 0, nullptr, list), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(VarnelSDK_GetBinSkipList(0, 0, &count, nullptr), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(Log(), Lines{});
  // The list stays unwritten even when it was the count that was null.
  EXPECT_EQ(list[0], -7);
}

TEST_F(BinSkipTest, ARunningCameraIsRestartedWhenItsSizeChanges) {
  OpenCamera("type=1,fps=200");
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  const Lines checks = {"GetReg 0 27 -> 0", "GetResolution 0 -> 0"};
  // The second half of a restart. The stop is written out in each step because the mode and the
  // reduction are sent between the two halves.
  const Lines start = {"GetBinSkip 0 -> 0", "GetReg 0 96 -> 0", "Start 0 -> 0"};
  struct Step {
    int32_t value;
    int32_t kind;
    Lines traffic;
    ImageSize size;
  };
  auto join = [](std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // The steps build on each other and cannot be reordered: the width goes 2592, 1296, 1296, 648,
  // 2592, 2592. A stop and a start are expected exactly where it changes. Only the first reduction
  // re-sends the mode; the later ones find it already applied.
  const Step steps[] = {
      // halved: stop, re-sent mode, reduction, start
      {1, 0,
       join({checks, {"Stop 0 -> 0", "GetMode 0 -> 0", "SetMode 0 8 -> 0", "GetResolution 0 -> 0",
                      "SetBinSkip 0 2592 1944 1 0 -> 0"},
             start}),
       {1296, 972}},
      // the other kind, same size: no restart
      {1, 1, join({checks, {"SetBinSkip 0 2592 1944 1 1 -> 0"}}), {1296, 972}},
      {2, 0, join({checks, {"Stop 0 -> 0", "SetBinSkip 0 2592 1944 3 0 -> 0"}, start}), {648, 486}},
      // off again: the re-sent mode is the change
      {0, 0, join({checks, {"Stop 0 -> 0", "GetMode 0 -> 0", "SetMode 0 8 -> 0"}, start}),
       {2592, 1944}},
      // off while off: the mode is re-sent, the size stays, no restart
      {0, 1, join({checks, {"GetMode 0 -> 0", "SetMode 0 8 -> 0"}}), {2592, 1944}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE("value " + std::to_string(step.value) + " kind " + std::to_string(step.kind));
    ClearLog();
    ASSERT_EQ(VarnelSDK_SetBinSkip(0, step.value, step.kind), 0);
    EXPECT_EQ(Geometry(), step.traffic);
    // Holds after every step, whether the camera was restarted or ran on.
    EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
    EXPECT_EQ(Size(), step.size);
  }
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
}

TEST_F(BinSkipTest, ARestartThatCannotReSendTheModeLeavesTheCameraStopped) {
  OpenCamera("type=1,fps=200");
  ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0);
  ASSERT_EQ(VarnelSDK_SetBinSkip(0, 1, 0), 0);
  // Set only now, because the first reduction above needs GetMode itself.
  ASSERT_EQ(qel_sim_fail(0, "GetMode", 5), 0);
  ClearLog();
  // The reduction is in force, so switching it off changes the size and stops the camera before
  // the mode is re-sent. Both attempts to read the mode fail, and no Start line follows because
  // the device was never asked to start.
  EXPECT_EQ(VarnelSDK_SetBinSkip(0, 0, 0), VARNEL_ERR_ARGUMENT);
  EXPECT_EQ(LogMatching({"Stop", "GetMode", "Start"}),
            (Lines{"Stop 0 -> 0", "GetMode 0 -> 5", "GetMode 0 -> 5"}))
      << "the start was tried and could not re-send the mode either";
  EXPECT_EQ(VarnelSDK_IsStarted(0), 0);
  ASSERT_EQ(qel_sim_unfail(0, "GetMode"), 0);
  EXPECT_EQ(VarnelSDK_Start(0, nullptr, 0, 0), 0) << "the camera can be started again";
  // The full frame, not 1296x972: the reduction that could not be switched off before has ended
  // with this start.
  EXPECT_EQ(Size(), (ImageSize{2592, 1944}));
  EXPECT_EQ(VarnelSDK_Stop(0), 0);
}

}  // namespace
}  // namespace sensortest
