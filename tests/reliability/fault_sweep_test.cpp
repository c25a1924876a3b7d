// A failure of the camera library at every place an export touches it.
//
// Each family of exports has a good scenario: a fresh camera, the steps before
// (open, start, ...), then the export itself with the call log on.  Every entry
// point the export called, and every property it read or wrote (GetReg.N,
// SetReg.N), is one pair.  For each pair the scenario runs again on a fresh
// camera with that entry point or property failing with a code of its own (73),
// and the export has to report a failure: anything but its good answer, unless
// the table below lists the pair with the reason why the export does not look
// at that failure.  Afterwards, with the failure gone, the camera stops,
// closes, opens, starts and closes again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "fuzz_support.h"
#include "qel_sim.h"
#include "support/sim_fixture.h"

namespace {

// Differs from both good answers in the table, 0 and Init's 1, so an export that passes this code
// straight through counts as having reported the failure.
constexpr int32_t kFailure = 73;

// Copied from the fixture in SetUp because the scenario table is built before a test has a folder.
// The table's lambdas call File() when they run, so they see the folder of the current test.
std::string g_folder;  // the scratch folder of the running test

int32_t VARNEL_API Ignore(void*, uint32_t, void*) { return 0; }

std::string File(const char* name) { return g_folder + "/" + name; }

// Steps before the export.
int32_t Opened() { return VarnelSDK_Open(0); }
// The steps are chained on r: the first one that fails skips the rest and its code is returned,
// which stops the test at its check of before().
int32_t Started() {
  int32_t r = VarnelSDK_Open(0);
  if (r == 0) r = VarnelSDK_SetCallback(0, 1, Ignore, nullptr);  // the processing path runs
  if (r == 0) r = VarnelSDK_Start(0, nullptr, 0, 1);
  // Waits for two frames beyond those already counted (3 delivered means waiting for 5), so the
  // export meets a camera that is really delivering. The -100 just has to be nonzero: it turns a
  // missed wait into a failed step.
  if (r == 0 && qel_sim_wait_frames(0, qel_sim_frames_delivered(0) + 2, 5000) != 0) r = -100;
  return r;
}
// For exports that are swept on a camera nobody has opened.
int32_t Nothing() { return 0; }

// One row of the sweep. before and action run once for the good run and once more per pair, so
// both must be repeatable on a fresh camera and keep no state between runs. The name also becomes
// part of the test's name, so it has to be unique and made of letters, digits and underscores.
struct Scenario {
  const char* name;
  const char* cameras;
  std::function<int32_t()> before;
  std::function<int32_t()> action;
  // Zero suits exports that answer a status. Init answers the number of cameras, so its row sets
  // 1.
  int32_t good = 0;  // the answer of the good run
};

// Places for the exports to write their results. The sweep judges return codes and does not look
// at what lands here, so the scenarios can share them.
char g_text[64];
int32_t g_a, g_b, g_list[16];
float g_ms;
ResolutionRecord g_record;
ResolutionRange g_resolutionRange;
CamParameterRange g_parameterRange;
ExposureRange g_exposureRange;

// Each camera string has to describe exactly one camera, because Fresh() accepts no other count
// from Init. Setup belongs in before rather than in action: calls made there are cleared from the
// log and so add no pairs to the export under test.
const Scenario kScenarios[] = {
    {"Init", "type=1", Nothing, [] { return VarnelSDK_Init(); }, 1},
    {"GetVersion", "type=1", Nothing, [] { return VarnelSDK_GetVersion(0, g_text); }},
    {"Open", "type=1", Nothing, [] { return VarnelSDK_Open(0); }},
    {"Open_DualRegion", "type=9", Nothing, [] { return VarnelSDK_Open(0); }},
    {"Close", "type=1", Opened, [] { return VarnelSDK_Close(0); }},
    {"Close_Started", "type=1,fps=200", Started, [] { return VarnelSDK_Close(0); }},
    {"GetName", "type=1", Opened, [] { return VarnelSDK_GetName(0, g_text); }},
    {"GetName_NotOpen", "type=1", Nothing, [] { return VarnelSDK_GetName(0, g_text); }},
    {"GetSerialNum", "type=1", Opened, [] { return VarnelSDK_GetSerialNum(0, g_text); }},
    {"GetFWVersion", "type=1", Opened, [] { return VarnelSDK_GetFWVersion(0, g_text); }},
    {"GetFGPAVersion", "type=1", Opened, [] { return VarnelSDK_GetFGPAVersion(0, g_text); }},
    {"GetBrokenFrames", "type=1", Opened, [] { return VarnelSDK_GetBrokenFrames(0, &g_a); }},
    {"GetGoodFrames", "type=1", Opened, [] { return VarnelSDK_GetGoodFrames(0, &g_a); }},
    {"GetFrateList", "type=1", Opened, [] { return VarnelSDK_GetFrateList(0, &g_a, g_list); }},
    {"SetCallback", "type=1", Opened, [] { return VarnelSDK_SetCallback(0, 1, Ignore, nullptr); }},
    {"SetCallback_DualRegion", "type=9", Opened,
     [] { return VarnelSDK_SetCallback(0, 0, Ignore, nullptr); }},
    {"Start", "type=1,fps=200", Opened, [] { return VarnelSDK_Start(0, nullptr, 0, 1); }},
    {"Start_Processing", "type=1,fps=200",
     [] {
       // Stops short of Started(): the callback is installed but the camera is left idle, so that
       // the Start in action is the call being swept.
       const int32_t r = Opened();
       return r != 0 ? r : VarnelSDK_SetCallback(0, 1, Ignore, nullptr);
     },
     [] { return VarnelSDK_Start(0, nullptr, 0, 1); }},
    {"Start_Colour16", "type=1,bits=16,fps=200", Opened,
     [] { return VarnelSDK_Start(0, nullptr, 0, 1); }},
    {"Start_Triggered", "type=1,fps=200",
     [] {
       // The trigger is set while the camera is idle, so the swept Start begins with it in place.
       const int32_t r = Opened();
       return r != 0 ? r : VarnelSDK_SetTrigger(0, 2);
     },
     [] { return VarnelSDK_Start(0, nullptr, 0, 1); }},
    {"Stop", "type=1,fps=200", Started, [] { return VarnelSDK_Stop(0); }},
    {"Stop_DualRegionTriggered", "type=9,fps=200",
     [] {
       // Here the trigger is changed on a running camera, and the swept Stop has to deal with that
       // state.
       int32_t r = Started();
       if (r == 0) r = VarnelSDK_SetTrigger(0, 2);
       return r;
     },
     [] { return VarnelSDK_Stop(0); }},
    {"SetResolution", "type=1", Opened,
     [] {
       const ResolutionRecord window{1, 640, 480, 16, 8};
       return VarnelSDK_SetResolution(0, &window);
     }},
    {"SetResolution_Started", "type=1,fps=200", Started,
     [] {
       const ResolutionRecord window{1, 640, 480, 16, 8};
       return VarnelSDK_SetResolution(0, &window);
     }},
    {"SetResolution_FullFrame", "type=1,fps=200",
     [] {
       // A window is set first so that the full frame in action is a real change and not a repeat
       // of the state after opening.
       const ResolutionRecord window{1, 640, 480, 16, 8};
       int32_t r = Started();
       if (r == 0) r = VarnelSDK_SetResolution(0, &window);
       return r;
     },
     [] {
       const ResolutionRecord full{0, 0, 0, 0, 0};
       return VarnelSDK_SetResolution(0, &full);
     }},
    {"SetResolution_DualRegion2", "type=9",
     [] {
       // Parameter 27 chooses the region. Doing it here keeps its property accesses out of the
       // pairs of SetResolution, which then works with region 2 selected.
       const int32_t r = Opened();
       return r != 0 ? r : VarnelSDK_SetCamParameter(0, 27, 2);
     },
     [] {
       const ResolutionRecord window{1, 320, 240, 0, 0};
       return VarnelSDK_SetResolution(0, &window);
     }},
    {"SetResolution_MultiRegion2", "type=1,multiroi=1",
     [] {
       const int32_t r = Opened();
       return r != 0 ? r : VarnelSDK_SetCamParameter(0, 27, 2);
     },
     [] {
       const ResolutionRecord window{1, 320, 240, 0, 0};
       return VarnelSDK_SetResolution(0, &window);
     }},
    {"GetResolution", "type=1", Opened, [] { return VarnelSDK_GetResolution(0, &g_record); }},
    {"GetResolutionRange", "type=1", Opened,
     [] { return VarnelSDK_GetResolutionRange(0, &g_resolutionRange); }},
    {"GetSize", "type=1", Opened, [] { return VarnelSDK_GetSize(0, &g_a, &g_b); }},
    {"GetSize_MultiRegion", "type=1,multiroi=1", Opened,
     [] { return VarnelSDK_GetSize(0, &g_a, &g_b); }},
    {"SetResolutionParam", "type=1,fps=200", Started,
     [] { return VarnelSDK_SetResolutionParam(0, nullptr, 0, 1); }},
    {"SetMode", "type=1", Opened, [] { return VarnelSDK_SetMode(0, 3); }},
    {"GetMode", "type=1", Opened, [] { return VarnelSDK_GetMode(0, &g_a); }},
    {"GetModeList", "type=1", Opened, [] { return VarnelSDK_GetModeList(0, &g_a, g_list); }},
    {"SetBinSkip", "type=1", Opened, [] { return VarnelSDK_SetBinSkip(0, 1, 0); }},
    {"SetBinSkip_Started", "type=1,fps=200", Started, [] { return VarnelSDK_SetBinSkip(0, 1, 0); }},
    {"GetBinSkip", "type=1", Opened, [] { return VarnelSDK_GetBinSkip(0, &g_a, 0); }},
    {"GetBinSkipList", "type=1", Opened,
     [] { return VarnelSDK_GetBinSkipList(0, 0, &g_a, g_list); }},
    {"SetTrigger", "type=1", Opened, [] { return VarnelSDK_SetTrigger(0, 2); }},
    {"SetTrigger_Started", "type=1,fps=200", Started, [] { return VarnelSDK_SetTrigger(0, 2); }},
    {"GetTrigger", "type=1", Opened, [] { return VarnelSDK_GetTrigger(0, &g_a); }},
    {"GetCamParameterRange", "type=1", Opened,
     [] { return VarnelSDK_GetCamParameterRange(0, 7, &g_parameterRange); }},
    {"GetCamParameter", "type=1", Opened, [] { return VarnelSDK_GetCamParameter(0, 7, &g_a); }},
    {"GetCamParameter_RecordingState", "type=9", Opened,
     [] { return VarnelSDK_GetCamParameter(0, 24, &g_a); }},
    {"SetCamParameter", "type=1", Opened, [] { return VarnelSDK_SetCamParameter(0, 7, 100); }},
    {"SetCamParameter_Clock", "type=1", Opened,
     [] { return VarnelSDK_SetCamParameter(0, 15, 40); }},
    {"SetCamParameter_Region", "type=9", Opened,
     [] { return VarnelSDK_SetCamParameter(0, 27, 2); }},
    {"GetExposure", "type=1", Opened, [] { return VarnelSDK_GetExposure(0, &g_ms); }},
    {"SetExposure", "type=1", Opened, [] { return VarnelSDK_SetExposure(0, 10.0f); }},
    {"GetExposureRange", "type=1", Opened,
     [] { return VarnelSDK_GetExposureRange(0, &g_exposureRange); }},
    {"GetExposureMaxAuto", "type=1", Opened, [] { return VarnelSDK_GetExposureMaxAuto(0, &g_ms); }},
    {"SetExposureMaxAuto", "type=1", Opened, [] { return VarnelSDK_SetExposureMaxAuto(0, 10.0f); }},
    {"GetExposureRangeMaxAuto", "type=1", Opened,
     [] { return VarnelSDK_GetExposureRangeMaxAuto(0, &g_exposureRange); }},
    {"GetParamAuto", "type=1", Opened, [] { return VarnelSDK_GetParamAuto(0, 7, &g_a); }},
    {"SetParamAuto", "type=1", Opened, [] { return VarnelSDK_SetParamAuto(0, 7, 1); }},
    {"SetParamAutoDef", "type=1", Opened, [] { return VarnelSDK_SetParamAutoDef(0, 7); }},
    {"SetParamOnePush", "type=1", Opened, [] { return VarnelSDK_SetParamOnePush(0, 6); }},
    {"SetDisplayMode", "type=1", Opened,
     [] { return VarnelSDK_SetDisplayMode(0, 2, 0, 0, 100, 100); }},
    {"SaveToFile", "type=5,fps=200", Started,
     [] { return VarnelSDK_SaveToFile(0, File("shot.bmp").c_str()); }},
    {"SaveAvi", "type=5,fps=200", Started,
     [] { return VarnelSDK_SaveAvi(0, File("clip.avi").c_str(), 0, 1); }},
};

// GoogleTest finds this by argument-dependent lookup when it prints the parameter. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const Scenario& s, std::ostream* out) { *out << s.name; }

// Pairs whose failure the export does not report, each with its reason.
struct Ignored {
  const char* scenario;  // "*": every scenario
  // Spelled as PairsInLog() builds it: an entry point such as Destroy, or a property such as
  // SetReg.7.
  const char* pair;
  const char* reason;
};
// A row here lifts just the demand that the export report the failure. The pair is still run, and
// the camera must still recover afterwards.
const Ignored kIgnored[] = {
    {"*", "Destroy",
     "the device's answer to Destroy is not looked at: Close, the clean-up of a failed open and "
     "the name query's temporary open answer the close code"},
};

// Returns the reason of the first matching row, or null when the pair has to be reported, so the
// caller can use the pointer as the condition.
const char* Listed(const Ignored* table, std::size_t size, const std::string& scenario,
                   const std::string& pair) {
  for (std::size_t i = 0; i < size; ++i) {
    const Ignored& entry = table[i];
    // The first comparison has a std::string on one side and so compares text. Both sides of the
    // second are char pointers, where == would compare addresses, hence strcmp.
    if ((entry.scenario == scenario || std::strcmp(entry.scenario, "*") == 0) &&
        entry.pair == pair) {
      return entry.reason;
    }
  }
  return nullptr;
}

// The entry points and properties of camera 0 (and of the library) in the log.
std::vector<std::string> PairsInLog() {
  // The set merges repeated calls, so an entry point called five times costs one replay, and it
  // sorts the pairs, so the order of the replays does not depend on the order of the calls.
  std::set<std::string> pairs;
  const int lines = qel_sim_log_count();
  for (int i = 0; i < lines; ++i) {
    char line[256];
    if (qel_sim_log_line(i, line, sizeof line) < 0) continue;
    char name[64] = {};
    int camera = -1, first = 0;
    // The width 63 leaves room for the terminator in name. A line "SetReg 0 7 100" gives three
    // fields, camera 0 and first 7, and becomes "SetReg.7". A line with a name alone gives one
    // field and leaves camera at -1.
    const int fields = std::sscanf(line, "%63s %d %d", name, &camera, &first);
    if (fields < 1) continue;
    const std::string entry = name;
    // These two concern the library as a whole, so they are taken whatever camera number the line
    // holds, if it has one.
    if (entry == "Init" || entry == "GetApiVersion") {
      pairs.insert(entry);
    } else if (fields >= 2 && camera == 0) {
      // The property number is added for register access only. For other entry points the third
      // field is ignored, so calls with different arguments fall into one pair.
      pairs.insert(entry == "GetReg" || entry == "SetReg" ? entry + "." + std::to_string(first)
                                                          : entry);
    }
  }
  return {pairs.begin(), pairs.end()};
}

class FaultSweepTest : public testsupport::SimTest, public ::testing::WithParamInterface<Scenario> {
 protected:
  // The base SetUp runs first, so the changes below are made on top of its environment and folder.
  void SetUp() override {
    SimTest::SetUp();
    testsupport::UnsetEnvironment("QEL_SIM_LOG");  // the log in memory is enough
    g_folder = TempDir();
  }
  // Runs even when an ASSERT has left the test halfway, with the camera perhaps open. Close's
  // answer is ignored because the camera may equally be closed already.
  void TearDown() override {
    for (const char* entry : {"Init", "GetApiVersion"}) qel_sim_unfail(-1, entry);
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }

  // A camera built afresh: no state, property or failure of an earlier run.
  bool Fresh(const Scenario& s) {
    // Closing comes before configuring so that the library holds no camera of the previous run
    // when the simulator is rebuilt. Init then has to count the new camera.
    VarnelSDK_Close(0);
    if (qel_sim_configure(s.cameras) != 0) return false;
    return VarnelSDK_Init() == 1;
  }
};

// The good run discovers the pairs, and each is then replayed from a fresh camera. An entry point
// that the export reaches only after some other failure is therefore not swept.
TEST_P(FaultSweepTest, EveryFailureIsReportedAndTheCameraRecovers) {
  const Scenario& s = GetParam();
  ASSERT_TRUE(Fresh(s));
  ASSERT_EQ(s.before(), 0) << "the steps before the export";
  // Cleared after the steps before, so the log holds the export's calls alone.
  qel_sim_log_clear();
  ASSERT_EQ(s.action(), s.good) << "the good run";
  // Taken before the replays, which make calls of their own.
  const std::vector<std::string> pairs = PairsInLog();
  // An export answered from the library's own state has nothing to fail, so the test passes with a
  // note.
  if (pairs.empty()) {
    std::printf("[sweep] %s: touches no entry point of the camera library\n", s.name);
    return;
  }

  int reported = 0;
  std::vector<std::string> ignored;
  for (const std::string& pair : pairs) {
    SCOPED_TRACE(std::string(s.name) + " x " + pair);
    ASSERT_TRUE(Fresh(s)) << "a camera of an earlier pair is still open in the library";
    ASSERT_EQ(s.before(), 0);
    // Armed after before(), which must succeed, so the failure can strike only from the export
    // onwards.
    ASSERT_EQ(qel_sim_fail(0, pair.c_str(), kFailure), 0);
    const int32_t r = s.action();
    // Lifted before r is judged, so that a failed expectation still leaves a healthy camera for
    // the recovery steps.
    ASSERT_EQ(qel_sim_unfail(0, pair.c_str()), 0);
    if (const char* reason = Listed(kIgnored, std::size(kIgnored), s.name, pair)) {
      // A listed pair is noted with whatever the export answered; success and failure are both
      // accepted.
      ignored.push_back(pair + " (" + std::to_string(r) + ": " + reason + ")");
    } else {
      // Compared with the good answer and not with 73, since an export may translate the code: for
      // Init, 0 cameras counts as reported. EXPECT lets the remaining pairs run.
      EXPECT_NE(r, s.good) << "the export reported success with " << pair << " failing";
      if (r != s.good) ++reported;
    }

    // The camera stops, closes, opens, starts and closes again.
    const int32_t stopped = VarnelSDK_Stop(0);
    // Not open is a valid answer when the export closed the camera, failed to open it or never
    // needed it open. An open camera has to stop with 0, even if it was not started.
    EXPECT_TRUE(stopped == 0 || stopped == VARNEL_ERR_NOT_OPEN) << stopped;
    // Close must agree with Stop on whether the camera is open: both 0, or both not open. A
    // difference would mean the failure left the library's record half changed.
    EXPECT_EQ(VarnelSDK_Close(0), stopped);
    // (A Close the library refused is done again by the Open.)
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    // Started without window or callback, so this checks the plain path after the reopen.
    EXPECT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);
    EXPECT_EQ(VarnelSDK_Stop(0), 0);
    EXPECT_EQ(VarnelSDK_Close(0), 0);
  }
  std::string list;
  for (const std::string& pair : pairs) list += " " + pair;
  std::printf("[sweep] %s: %zu pairs, %d reported, %zu not looked at; pairs:%s\n", s.name,
              pairs.size(), reported, ignored.size(), list.c_str());
  // Prints the answers and reasons, so that a row in the table stays visible in the output of a
  // passing run.
  for (const std::string& entry : ignored)
    std::printf("[sweep]   not looked at: %s\n", entry.c_str());
  // Puts the number of pairs into GoogleTest's XML report, where a drop in coverage can be
  // noticed.
  RecordProperty("pairs", static_cast<int>(pairs.size()));
}

INSTANTIATE_TEST_SUITE_P(Exports, FaultSweepTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
