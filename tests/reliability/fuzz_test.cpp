// A seeded random walk over the 45 exports, called as a hostile application
// would: camera indices -1 to 12, null pointers, huge and negative values,
// file names of 0-400 characters, every parameter id 0-140, every mode, region
// and trigger value, failures of the camera library switched on and off, frames
// arriving (and the frame callbacks calling exports themselves), two
// application threads each on its own camera and now and then on the other's.
//
// What holds for every call: it returns (a watchdog aborts with the last calls
// of every thread otherwise), with a code the header documents, a count or a
// truth value where the export answers those, or a code the failure injection
// configured; it writes nothing outside its output buffers; and at the end
// every camera stops, closes, opens, starts and closes again.
//
// VARNEL_FUZZ_STEPS (calls per application thread and model) and
// VARNEL_FUZZ_SEED set a longer or another walk; VARNEL_FUZZ_TRACE=1 prints
// every call as it is made; VARNEL_FUZZ_HANG_SECONDS the watchdog's limit.
// VARNEL_SOAK_CYCLES=N runs the soak test with N cycles (it runs only then).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "fuzz_support.h"
#include "qel_sim.h"
#include "soak_support.h"
#include "support/live_screen.h"
#include "support/sim_fixture.h"

namespace {

using namespace reliability;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The exports, with the weight of each in the walk
// ---------------------------------------------------------------------------

// clang-format off
#define VARNEL_FUZZ_EXPORTS(X) \
  X(Init, 1) \
  X(GetVersion, 1) \
  X(Open, 6) \
  X(Close, 2) \
  X(IsOpen, 1) \
  X(GetName, 2) \
  X(GetSerialNum, 1) \
  X(GetFWVersion, 1) \
  X(GetFGPAVersion, 1) \
  X(GetBrokenFrames, 1) \
  X(GetGoodFrames, 1) \
  X(GetFrateList, 1) \
  X(SetCallback, 3) \
  X(Start, 6) \
  X(Stop, 3) \
  X(IsStarted, 1) \
  X(SetResolution, 4) \
  X(GetResolution, 1) \
  X(GetResolutionRange, 1) \
  X(GetSize, 1) \
  X(SetResolutionParam, 2) \
  X(SetMode, 3) \
  X(GetMode, 1) \
  X(GetModeList, 1) \
  X(SetBinSkip, 3) \
  X(GetBinSkip, 1) \
  X(GetBinSkipList, 1) \
  X(SetTrigger, 2) \
  X(GetTrigger, 1) \
  X(GetCamParameterRange, 2) \
  X(GetCamParameter, 3) \
  X(SetCamParameter, 6) \
  X(GetExposure, 1) \
  X(SetExposure, 2) \
  X(GetExposureRange, 1) \
  X(GetExposureMaxAuto, 1) \
  X(SetExposureMaxAuto, 1) \
  X(GetExposureRangeMaxAuto, 1) \
  X(GetParamAuto, 1) \
  X(SetParamAuto, 2) \
  X(SetParamAutoDef, 1) \
  X(SetParamOnePush, 1) \
  X(SetDisplayMode, 2) \
  X(SaveToFile, 2) \
  X(SaveAvi, 2)
// clang-format on

enum Ex : int {
#define VARNEL_FUZZ_ENUM(name, weight) k##name,
  VARNEL_FUZZ_EXPORTS(VARNEL_FUZZ_ENUM)
#undef VARNEL_FUZZ_ENUM
      kExportCount
};
static_assert(kExportCount == 45, "every export of VarnelSDK.h is walked");

constexpr const char* kExportNames[] = {
#define VARNEL_FUZZ_NAME(name, weight) #name,
    VARNEL_FUZZ_EXPORTS(VARNEL_FUZZ_NAME)
#undef VARNEL_FUZZ_NAME
};
constexpr uint32_t kExportWeights[] = {
#define VARNEL_FUZZ_WEIGHT(name, weight) weight,
    VARNEL_FUZZ_EXPORTS(VARNEL_FUZZ_WEIGHT)
#undef VARNEL_FUZZ_WEIGHT
};

Ex PickExport(Rng& rng) {
  static const uint32_t total = [] {
    uint32_t sum = 0;
    for (uint32_t w : kExportWeights) sum += w;
    return sum;
  }();
  uint32_t roll = rng.Below(total);
  for (int i = 0; i < kExportCount; ++i) {
    if (roll < kExportWeights[i]) return static_cast<Ex>(i);
    roll -= kExportWeights[i];
  }
  return kInit;
}

// Exports that would wait for the camera's own threads: inside a frame callback
// they answer -2 without doing anything (or as for a camera that is not open).
bool RefusedInCallback(Ex ex) {
  switch (ex) {
    case kStart:
    case kStop:
    case kClose:
    case kSetResolution:
    case kSetResolutionParam:
    case kSetMode:
    case kSetBinSkip:
    case kSaveAvi:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

// Codes the failure injection answers with: distinctive ones, one of the
// library's own, and 0 (the entry point "succeeds" and writes no output).
constexpr int32_t kFaultCodes[] = {73, 73, -77, 0x40000000, 3, 0};

bool InjectedCode(int32_t r) { return r == 73 || r == -77 || r == 0x40000000; }

// The kit's own codes, the virtual camera's codes passed on unchanged (2-10),
// and the injected ones.
bool DocumentedCode(int32_t r) {
  switch (r) {
    case VARNEL_OK:
    case VARNEL_ERR_NOT_OPEN:
    case VARNEL_ERR_ARGUMENT:
    case VARNEL_ERR_DISK_SPACE:
    case VARNEL_ERR_BUSY:
    case VARNEL_ERR_WINDOW_CREATE:
    case VARNEL_ERR_THREAD:
    case VARNEL_ERR_WINDOW_DESTROY:
    case VARNEL_ERR_REGION:
    case VARNEL_ERR_RENDERER:
    case VARNEL_ERR_RESOURCE:
      return true;
    default:
      return (r >= QEL_SIM_E_NO_CAMERA && r <= QEL_SIM_E_RESOURCES) || InjectedCode(r);
  }
}

int32_t AnyInt(Rng& rng) {
  static const int32_t kEdges[] = {0,    1,    -1,      2,           3,       4,          5,
                                   6,    7,    8,       9,           10,      15,         16,
                                   31,   100,  127,     128,         255,     256,        1000,
                                   4095, 4096, 32767,   65535,       65536,   0xFFFFFF,   0x1000000,
                                   -2,   -100, INT_MAX, INT_MAX - 1, INT_MIN, INT_MIN + 1};
  switch (rng.Below(4)) {
    case 0:
    case 1:
      return rng.Pick(kEdges);
    case 2:
      return rng.Between(-3, 20);
    default:
      return rng.Any32();
  }
}

float AnyFloat(Rng& rng) {
  static const float kEdges[] = {0.0f,
                                 -0.0f,
                                 1e-6f,
                                 0.01f,
                                 0.1f,
                                 0.5f,
                                 1.0f,
                                 2.0f,
                                 10.0f,
                                 33.3f,
                                 100.0f,
                                 1000.0f,
                                 1e4f,
                                 1e6f,
                                 1e9f,
                                 1e30f,
                                 -1.0f,
                                 -1000.0f,
                                 -1e30f,
                                 FLT_MAX,
                                 -FLT_MAX,
                                 FLT_MIN,
                                 std::numeric_limits<float>::denorm_min(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
  if (rng.OneIn(3)) return static_cast<float>(rng.Below(100000)) / 1000.0f;
  return rng.Pick(kEdges);
}

int32_t AnyParameterId(Rng& rng) {
  static const int32_t kOutside[] = {-1, 141, 142, 255, 1000, INT_MAX, INT_MIN};
  return rng.OneIn(10) ? rng.Pick(kOutside) : rng.Between(0, 140);
}

// Timing properties: exposure count (7 and 83), pixel clocks (15, 52) and line
// values (54, 78, 87, 90).
bool TimingProperty(int32_t id) {
  switch (id) {
    case 7:
    case 83:
    case 15:
    case 52:
    case 54:
    case 78:
    case 87:
    case 90:
      return true;
    default:
      return false;
  }
}

// A value of a timing property that keeps frames (and so every wait for one)
// at most about 100 ms apart.  A long exposure is a slow camera, not a fault;
// the walk leaves those out.  The exposure count's properties come with
// garbage beyond the device's bits (0-15 of 7, 0-7 of 83) now and then, which
// no part of the count is (SnapshotWaitTest).
int32_t TimingValue(Rng& rng, int32_t id) {
  static const int32_t kCounts[] = {0, 1, 11, 25, 100, 500, 1000, 4096};
  static const uint32_t kGarbage[] = {0, 0, 0, 0x10000u, 0x7FFF0000u, 0x80000000u, 0xFFFF0000u};
  static const uint32_t kHighGarbage[] = {0, 0, 0x100u, 0x7FFFFF00u, 0x80000000u, 0xFFFFFF00u};
  static const int32_t kClocks[] = {0, 36, 40, 96, 100, 1000, INT_MAX, -1, INT_MIN};
  static const int32_t kLines[] = {0, 1, 50, 100, 180, 300, 1000};
  switch (id) {
    case 7:
      return static_cast<int32_t>(static_cast<uint32_t>(rng.Pick(kCounts)) | rng.Pick(kGarbage));
    case 83:
      return static_cast<int32_t>(rng.Pick(kHighGarbage));
    case 15:
    case 52:
      return rng.Pick(kClocks);
    default:
      return rng.Pick(kLines);
  }
}

// Values of a parameter: its own interesting ones for region, trigger and
// timing, any value otherwise.
int32_t AnyParameterValue(Rng& rng, int32_t id) {
  static const int32_t kRegions[] = {0, 1, 1, 2, 3, 4, 5, 6, -1, 100, INT_MAX, INT_MIN};
  static const int32_t kTriggers[] = {0, 1, 2, 3, 3, 4, 5, -1, 255, INT_MAX};
  if (id == 27 && !rng.OneIn(4)) return rng.Pick(kRegions);
  if (id == 29 && !rng.OneIn(4)) return rng.Pick(kTriggers);
  if (id == 105 || id == 126) return rng.Between(-1, 3);
  if (TimingProperty(id)) return TimingValue(rng, id);
  return AnyInt(rng);
}

// Exposure times: in range and short, or refused (negative, not a number, far
// beyond any range); no long ones (see TimingValue).
float AnyExposure(Rng& rng) {
  static const float kTimes[] = {0.0f,
                                 -0.0f,
                                 1e-6f,
                                 0.01f,
                                 0.1f,
                                 0.5f,
                                 1.0f,
                                 2.0f,
                                 10.0f,
                                 33.3f,
                                 100.0f,
                                 -1.0f,
                                 -1e30f,
                                 1e30f,
                                 FLT_MAX,
                                 -FLT_MAX,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
  return rng.OneIn(3) ? static_cast<float>(rng.Below(100000)) / 1000.0f : rng.Pick(kTimes);
}

// A window, up to sizes near the 32-bit limit.
ResolutionRecord AnyWindow(Rng& rng) {
  static const int32_t kActive[] = {1, 1, 1, 1, 0, 0, 2, -1};
  static const int32_t kSizes[] = {0,    4,    8,    16,   60,   64,   100,  320,    321,
                                   480,  600,  640,  752,  768,  1024, 1200, 1280,   1600,
                                   1944, 2048, 2592, 3840, 4096, -4,   -640, INT_MAX};
  static const int32_t kOffsets[] = {0, 0, 0, 0, 2, 4, 8, 16, 100, 1000, -1, -8, INT_MAX, INT_MIN};
  ResolutionRecord window{};
  window.active = rng.Pick(kActive);
  window.width = rng.OneIn(8) ? AnyInt(rng) : rng.Pick(kSizes);
  window.height = rng.OneIn(8) ? AnyInt(rng) : rng.Pick(kSizes);
  window.offsetX = rng.Pick(kOffsets);
  window.offsetY = rng.Pick(kOffsets);
  return window;
}

// A file name of exactly `length` characters (0-400): under `folder` when it is
// long enough for one, with one of the extensions the kit looks at, another one
// or none, in various letter cases.
std::string AnyFileName(Rng& rng, const std::string& folder) {
  static const int32_t kLengths[] = {0,   1,   2,   3,   4,   5,   6,   8,   12,  20,  40,
                                     100, 200, 250, 255, 256, 258, 259, 260, 261, 300, 400};
  static const char* const kExtensions[] = {"bmp", "tif", "jpg", "avi", "png", "",    "BMP",
                                            "Jpg", "TiF", "AVI", "bmp", "jpg", "avi", "tif"};
  static const char kCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";
  const int32_t length = rng.OneIn(2) ? rng.Pick(kLengths) : rng.Between(0, 400);
  const std::string extension = rng.Pick(kExtensions);
  const std::string tail =
      extension.empty() ? std::string() : (rng.OneIn(8) ? "" : ".") + extension;
  std::string name = folder + "/";
  if (static_cast<size_t>(length) < name.size() + tail.size() + 1) name.clear();
  while (name.size() + tail.size() < static_cast<size_t>(length)) {
    name += kCharacters[rng.Below(sizeof kCharacters - 1)];
  }
  name += tail;
  name.resize(static_cast<size_t>(length));  // short names keep their start
  return name;
}

// A short sketch of a name for the call record.
std::string Sketch(const std::string& name) {
  if (name.size() <= 40) return "\"" + name + "\"";
  return "\"" + name.substr(0, 16) + "..." + name.substr(name.size() - 12) + "\"[" +
         std::to_string(name.size()) + "]";
}

std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// ---------------------------------------------------------------------------
// The camera library's side: entry points and properties to fail, and the
// properties the walk changes behind the kit's back
// ---------------------------------------------------------------------------

constexpr const char* kEntryPoints[] = {
    "Init",         "GetApiVersion", "Open",           "Close",     "Destroy",      "GetReg",
    "SetReg",       "SetCallback",   "Start",          "Stop",      "GetMode",      "SetMode",
    "GetBinSkip",   "SetBinSkip",    "GetBinSkipList", "GetName",   "GetSerialNum", "GetModeList",
    "GetFrateList", "GetResolution", "SetResolution",  "CalcFps",   "GetGPIO",      "SetI2c",
    "GetI2c",       "SetSensor",     "GetSensor",      "SetEeprom", "GetEeprom",    "SetRegReq",
    "GetRegReq"};
static_assert(sizeof kEntryPoints / sizeof kEntryPoints[0] == 31);

// Properties with a meaning to the kit or to the virtual camera.
constexpr int32_t kMeaningfulProperties[] = {7,  15, 27, 29, 50, 52, 54, 55, 56, 78,  80,
                                             81, 82, 83, 84, 87, 90, 93, 95, 96, 119, 120};

// Timing properties whose hostile values would slow the frames (and with them
// every wait for a frame) without end: put back when they leave a band.
constexpr int32_t kTimingProperties[] = {7, 83, 15, 52, 54, 78, 87, 90};

// What the camera library may report behind the kit's back.
constexpr int32_t kHostileProperties[] = {27, 27, 27, 27, 29, 29, 93, 93, 95, 96, 120, 55, 15,
                                          52, 54, 78, 87, 90, 7,  83, 80, 50, 81, 82,  119};

// ---------------------------------------------------------------------------
// The run shared by both application threads and the frame callbacks
// ---------------------------------------------------------------------------

struct Shared;

// The context of a frame callback; its tag names the function registered with it.
struct FrameContext {
  FrameContext(Shared* r, char t, int32_t c)
      : run(r),
        tag(t),
        camera(c),
        rng(0),
        trace(std::string("callbacks ") + t + " of camera " + std::to_string(c)) {}
  Shared* run;
  char tag;
  int32_t camera;
  std::mutex busy;  // one call from a callback at a time per context
  Rng rng;
  CallTrace trace;
};

struct Shared {
  static constexpr int kCameras = 2;

  std::string scratch;  // the current directory of the walk
  void* appWindows[kCameras] = {nullptr, nullptr};
  std::atomic<bool> reentry{false};
  std::atomic<int64_t> callbacks{0};
  std::atomic<int64_t> callbackCalls{0};
  std::atomic<int64_t> contextMismatches{0};
  std::atomic<int64_t> calls{0};
  std::atomic<int64_t> faultsSet{0};
  // Failures with code 0 in force: the entry point "succeeds" without writing
  // its outputs, so a text passed through may be left as it was.
  std::atomic<int64_t> silentFaults{0};
  std::atomic<int64_t> timingRestores{0};
  std::unique_ptr<FrameContext> contextA[kCameras];
  std::unique_ptr<FrameContext> contextB[kCameras];
  int32_t initial[kCameras][141] = {};
  std::mutex timingMutex[kCameras];

  std::mutex findingsMutex;
  std::map<std::string, int64_t> findingCounts;  // by kind
  std::vector<std::string> findings;             // the first ones in full

  void Finding(const std::string& kind, const std::string& call) {
    std::lock_guard<std::mutex> lock(findingsMutex);
    if (findingCounts[kind]++ < 3 && findings.size() < 40) findings.push_back(kind + ": " + call);
  }

  bool KnownContext(void* context, char tag) const {
    for (int c = 0; c < kCameras; ++c) {
      const FrameContext* own = tag == 'A' ? contextA[c].get() : contextB[c].get();
      if (context == own) return true;
    }
    return false;
  }
};

int32_t OnFrame(char tag, void* pixels, uint32_t frame, void* context);
int32_t VARNEL_API FrameA(void* pixels, uint32_t frame, void* context) {
  return OnFrame('A', pixels, frame, context);
}
int32_t VARNEL_API FrameB(void* pixels, uint32_t frame, void* context) {
  return OnFrame('B', pixels, frame, context);
}

Shared* g_run = nullptr;  // for the callbacks with no context

// ---------------------------------------------------------------------------
// One caller: makes a call of an export with arguments of its generator,
// records it in its trace and checks the answer and the guards.
// ---------------------------------------------------------------------------

class Caller {
 public:
  Caller(Shared& run, Rng& rng, CallTrace& trace, std::string folder, int32_t own, int32_t other,
         bool inCallback)
      : run_(run),
        rng_(rng),
        trace_(trace),
        folder_(std::move(folder)),
        own_(own),
        other_(other),
        inCallback_(inCallback) {}

  int32_t PickCamera() {
    const uint32_t k = rng_.Below(20);
    if (k < 14) return own_;
    if (k < 17) return other_;
    return rng_.Between(-1, 12);
  }

  void Invoke(Ex ex) { Invoke(ex, PickCamera()); }
  void Invoke(Ex ex, int32_t camera);

  // Records and runs one call of the virtual camera's control or of an export
  // outside the random choice.
  template <typename Call>
  int32_t Traced(const std::string& text, Call&& call) {
    Begin(text);
    const int32_t r = call();
    trace_.End(r);
    return r;
  }

 private:
  void Begin(const std::string& text) {
    trace_.Begin(text.c_str());
    run_.calls.fetch_add(1, std::memory_order_relaxed);
  }

  template <std::size_t N>
  void* Out(Guarded<N>& buffer) {
    buffer.Arm();
    return rng_.OneIn(12) ? nullptr : buffer.Ptr();
  }

  void* AnyWindowHandle() {
    switch (rng_.Below(12)) {
      case 0:
        return run_.appWindows[0];
      case 1:
        return run_.appWindows[1];
      case 2:
        return reinterpret_cast<void*>(static_cast<uintptr_t>(0xDEAD));
      default:
        return nullptr;
    }
  }

  FrameContext* ContextFor(int32_t camera, char tag) {
    const int32_t slot = camera >= 0 && camera < Shared::kCameras ? camera : 0;
    return tag == 'A' ? run_.contextA[slot].get() : run_.contextB[slot].get();
  }

  std::string Name() { return AnyFileName(rng_, folder_); }

  Shared& run_;
  Rng& rng_;
  CallTrace& trace_;
  std::string folder_;
  int32_t own_;
  int32_t other_;
  bool inCallback_;
};

void Caller::Invoke(Ex ex, int32_t camera) {
  const int32_t c = camera;
  std::string text = std::string(inCallback_ ? "(in callback) " : "") + kExportNames[ex];
  // What the export answers: a status, a truth value, the camera count.
  enum class Kind { kStatus, kTruth, kCount } kind = Kind::kStatus;
  bool guardsHeld = true;
  bool textsEnd = true;  // texts written with a 0 end inside their buffer on success
  int32_t r = 0;

  Guarded<16> a, b;
  Guarded<64> list;
  Guarded<sizeof(ResolutionRecord)> record;
  Guarded<sizeof(ResolutionRange)> resolutionRange;
  Guarded<sizeof(CamParameterRange)> parameterRange;
  Guarded<sizeof(ExposureRange)> exposureRange;
  Guarded<VARNEL_VERSION_TEXT_SIZE> version;
  Guarded<VARNEL_NAME_SIZE> name;

  auto call = [&](const std::string& args, auto&& body) {
    text += args;
    Begin(text);
    r = body();
    trace_.End(r);
  };

  switch (ex) {
    case kInit:
      kind = Kind::kCount;
      call("()", [&] { return VarnelSDK_Init(); });
      break;
    case kGetVersion: {
      static const int32_t kKinds[] = {0, 1, 1, 2, -1, INT_MAX};
      const int32_t k = rng_.Pick(kKinds);
      void* out = Out(version);
      call(Format("(%d, %p)", k, out),
           [&] { return VarnelSDK_GetVersion(k, static_cast<char*>(out)); });
      guardsHeld = version.Intact();
      if (out != nullptr && r == 0) textsEnd = version.Terminated();
      if (out != nullptr && k == 1 &&
          (r != 0 || std::strcmp(static_cast<char*>(out), "1.0.3.2") != 0)) {
        run_.Finding("the kit's version is not \"1.0.3.2\" with 0", text);
      }
      if (out != nullptr && k != 0 && k != 1 && r != VARNEL_ERR_ARGUMENT) {
        run_.Finding("an unknown version kind is not refused with -2", text);
      }
      break;
    }
    case kOpen:
      call(Format("(%d)", c), [&] { return VarnelSDK_Open(c); });
      break;
    case kClose:
      call(Format("(%d)", c), [&] { return VarnelSDK_Close(c); });
      break;
    case kIsOpen:
      kind = Kind::kTruth;
      call(Format("(%d)", c), [&] { return VarnelSDK_IsOpen(c); });
      break;
    case kGetName: {
      void* out = Out(name);
      call(Format("(%d, %p)", c, out),
           [&] { return VarnelSDK_GetName(c, static_cast<char*>(out)); });
      guardsHeld = name.Intact();
      if (out != nullptr && r == 0) textsEnd = name.Terminated();
      break;
    }
    case kGetSerialNum: {
      void* out = Out(name);
      call(Format("(%d, %p)", c, out),
           [&] { return VarnelSDK_GetSerialNum(c, static_cast<char*>(out)); });
      guardsHeld = name.Intact();
      if (out != nullptr && r == 0) textsEnd = name.Terminated();
      break;
    }
    case kGetFWVersion:
    case kGetFGPAVersion: {
      void* out = Out(version);
      call(Format("(%d, %p)", c, out), [&] {
        return ex == kGetFWVersion ? VarnelSDK_GetFWVersion(c, static_cast<char*>(out))
                                   : VarnelSDK_GetFGPAVersion(c, static_cast<char*>(out));
      });
      guardsHeld = version.Intact();
      if (out != nullptr && r == 0) textsEnd = version.Terminated();
      break;
    }
    case kGetBrokenFrames:
    case kGetGoodFrames: {
      void* out = Out(a);
      call(Format("(%d, %p)", c, out), [&] {
        auto* count = static_cast<int32_t*>(out);
        return ex == kGetBrokenFrames ? VarnelSDK_GetBrokenFrames(c, count)
                                      : VarnelSDK_GetGoodFrames(c, count);
      });
      guardsHeld = a.Intact();
      break;
    }
    case kGetFrateList:
    case kGetModeList: {
      void* count = Out(a);
      void* items = Out(list);  // 16 rates or 10 modes fit
      call(Format("(%d, %p, %p)", c, count, items), [&] {
        return ex == kGetFrateList ? VarnelSDK_GetFrateList(c, count, items)
                                   : VarnelSDK_GetModeList(c, count, items);
      });
      guardsHeld = a.Intact() && list.Intact();
      break;
    }
    case kSetCallback: {
      static const int32_t kModes[] = {0, 0, 1, 1, 2, -1, INT_MAX};
      const int32_t mode = rng_.Pick(kModes);
      const uint32_t pick = rng_.Below(5);
      FrameCallback function = pick == 0 ? nullptr : pick <= 2 ? FrameA : FrameB;
      void* context = rng_.OneIn(8) ? nullptr : ContextFor(c, pick <= 2 ? 'A' : 'B');
      call(Format("(%d, %d, %s, %p)", c, mode,
                  pick == 0   ? "null"
                  : pick <= 2 ? "A"
                              : "B",
                  context),
           [&] { return VarnelSDK_SetCallback(c, mode, function, context); });
      break;
    }
    case kStart:
    case kSetResolutionParam: {
      static const int32_t kDisplay[] = {0, 0, 0, 1, 1, 2, -1};
      static const int32_t kCallback[] = {1, 1, 1, 0, 2, -1};
      void* window = AnyWindowHandle();
      const int32_t display = rng_.Pick(kDisplay);
      const int32_t callback = rng_.Pick(kCallback);
      call(Format("(%d, %p, %d, %d)", c, window, display, callback), [&] {
        return ex == kStart ? VarnelSDK_Start(c, window, display, callback)
                            : VarnelSDK_SetResolutionParam(c, window, display, callback);
      });
      break;
    }
    case kStop:
      call(Format("(%d)", c), [&] { return VarnelSDK_Stop(c); });
      break;
    case kIsStarted:
      kind = Kind::kTruth;
      call(Format("(%d)", c), [&] { return VarnelSDK_IsStarted(c); });
      break;
    case kSetResolution: {
      const ResolutionRecord window = AnyWindow(rng_);
      const bool null = rng_.OneIn(12);
      call(null ? Format("(%d, null)", c)
                : Format("(%d, {%d, %d x %d at %d, %d})", c, window.active, window.width,
                         window.height, window.offsetX, window.offsetY),
           [&] { return VarnelSDK_SetResolution(c, null ? nullptr : &window); });
      break;
    }
    case kGetResolution: {
      void* out = Out(record);
      call(Format("(%d, %p)", c, out),
           [&] { return VarnelSDK_GetResolution(c, static_cast<ResolutionRecord*>(out)); });
      guardsHeld = record.Intact();
      break;
    }
    case kGetResolutionRange: {
      void* out = Out(resolutionRange);
      call(Format("(%d, %p)", c, out),
           [&] { return VarnelSDK_GetResolutionRange(c, static_cast<ResolutionRange*>(out)); });
      guardsHeld = resolutionRange.Intact();
      break;
    }
    case kGetSize: {
      void* width = Out(a);
      void* height = Out(b);
      call(Format("(%d, %p, %p)", c, width, height), [&] {
        return VarnelSDK_GetSize(c, static_cast<int32_t*>(width), static_cast<int32_t*>(height));
      });
      guardsHeld = a.Intact() && b.Intact();
      break;
    }
    case kSetMode: {
      const int32_t mode = rng_.OneIn(6) ? AnyInt(rng_) : rng_.Between(-1, 10);
      call(Format("(%d, %d)", c, mode), [&] { return VarnelSDK_SetMode(c, mode); });
      break;
    }
    case kGetMode:
    case kGetTrigger: {
      void* out = Out(a);
      call(Format("(%d, %p)", c, out), [&] {
        auto* value = static_cast<int32_t*>(out);
        return ex == kGetMode ? VarnelSDK_GetMode(c, value) : VarnelSDK_GetTrigger(c, value);
      });
      guardsHeld = a.Intact();
      break;
    }
    case kSetBinSkip: {
      static const int32_t kValues[] = {0, 0, 1, 1, 2, 2, 3, -1, 4, INT_MAX};
      static const int32_t kKinds[] = {0, 0, 1, 1, 2, -1};
      const int32_t value = rng_.Pick(kValues);
      const int32_t k = rng_.Pick(kKinds);
      call(Format("(%d, %d, %d)", c, value, k), [&] { return VarnelSDK_SetBinSkip(c, value, k); });
      break;
    }
    case kGetBinSkip: {
      const int32_t k = rng_.Between(-1, 2);
      void* out = Out(a);
      call(Format("(%d, %p, %d)", c, out, k),
           [&] { return VarnelSDK_GetBinSkip(c, static_cast<int32_t*>(out), k); });
      guardsHeld = a.Intact();
      break;
    }
    case kGetBinSkipList: {
      const int32_t k = rng_.Between(-1, 2);
      void* count = Out(a);
      // list: three int32, between its guards
      Guarded<3 * sizeof(int32_t)> three;
      void* items = Out(three);
      call(Format("(%d, %d, %p, %p)", c, k, count, items), [&] {
        return VarnelSDK_GetBinSkipList(c, k, static_cast<int32_t*>(count),
                                        static_cast<int32_t*>(items));
      });
      guardsHeld = a.Intact() && three.Intact();
      break;
    }
    case kSetTrigger: {
      static const int32_t kModes[] = {0, 1, 2, 3, 3, 3, 4, 5, -1, 7, 255, INT_MAX, INT_MIN};
      const int32_t mode = rng_.Pick(kModes);
      call(Format("(%d, %d)", c, mode), [&] { return VarnelSDK_SetTrigger(c, mode); });
      break;
    }
    case kGetCamParameterRange: {
      const int32_t id = AnyParameterId(rng_);
      void* out = Out(parameterRange);
      call(Format("(%d, %d, %p)", c, id, out), [&] {
        return VarnelSDK_GetCamParameterRange(c, id, static_cast<CamParameterRange*>(out));
      });
      guardsHeld = parameterRange.Intact();
      break;
    }
    case kGetCamParameter: {
      const int32_t id = AnyParameterId(rng_);
      void* out = Out(a);
      call(Format("(%d, %d, %p)", c, id, out),
           [&] { return VarnelSDK_GetCamParameter(c, id, static_cast<int32_t*>(out)); });
      guardsHeld = a.Intact();
      break;
    }
    case kSetCamParameter: {
      const int32_t id = rng_.OneIn(5) ? 27 : AnyParameterId(rng_);
      const int32_t value = AnyParameterValue(rng_, id);
      call(Format("(%d, %d, %d)", c, id, value),
           [&] { return VarnelSDK_SetCamParameter(c, id, value); });
      break;
    }
    case kGetExposure:
    case kGetExposureMaxAuto: {
      void* out = Out(a);
      call(Format("(%d, %p)", c, out), [&] {
        auto* ms = static_cast<float*>(out);
        return ex == kGetExposure ? VarnelSDK_GetExposure(c, ms)
                                  : VarnelSDK_GetExposureMaxAuto(c, ms);
      });
      guardsHeld = a.Intact();
      break;
    }
    case kSetExposure:
    case kSetExposureMaxAuto: {
      const float ms = ex == kSetExposure ? AnyExposure(rng_) : AnyFloat(rng_);
      call(Format("(%d, %g)", c, static_cast<double>(ms)), [&] {
        return ex == kSetExposure ? VarnelSDK_SetExposure(c, ms)
                                  : VarnelSDK_SetExposureMaxAuto(c, ms);
      });
      break;
    }
    case kGetExposureRange:
    case kGetExposureRangeMaxAuto: {
      void* out = Out(exposureRange);
      call(Format("(%d, %p)", c, out), [&] {
        auto* range = static_cast<ExposureRange*>(out);
        return ex == kGetExposureRange ? VarnelSDK_GetExposureRange(c, range)
                                       : VarnelSDK_GetExposureRangeMaxAuto(c, range);
      });
      guardsHeld = exposureRange.Intact();
      break;
    }
    case kGetParamAuto: {
      static const int32_t kIds[] = {6, 7, 12, 25, 0, 8, -1};
      const int32_t id = rng_.OneIn(3) ? AnyParameterId(rng_) : rng_.Pick(kIds);
      void* out = Out(a);
      call(Format("(%d, %d, %p)", c, id, out),
           [&] { return VarnelSDK_GetParamAuto(c, id, static_cast<int32_t*>(out)); });
      guardsHeld = a.Intact();
      break;
    }
    case kSetParamAuto:
    case kSetParamAutoDef:
    case kSetParamOnePush: {
      static const int32_t kIds[] = {6, 7, 12, 25, 0, 8, -1};
      static const int32_t kModes[] = {0, 1, 2, 3, -1, INT_MAX};
      const int32_t id = rng_.OneIn(3) ? AnyParameterId(rng_) : rng_.Pick(kIds);
      const int32_t mode = rng_.Pick(kModes);
      if (ex == kSetParamAuto) {
        call(Format("(%d, %d, %d)", c, id, mode),
             [&] { return VarnelSDK_SetParamAuto(c, id, mode); });
      } else {
        call(Format("(%d, %d)", c, id), [&] {
          return ex == kSetParamAutoDef ? VarnelSDK_SetParamAutoDef(c, id)
                                        : VarnelSDK_SetParamOnePush(c, id);
        });
      }
      break;
    }
    case kSetDisplayMode: {
      static const int32_t kModes[] = {0, 1, 2, 2, 3, -1};
      const int32_t mode = rng_.Pick(kModes);
      int32_t rect[4] = {0, 0, 0, 0};
      switch (rng_.Below(4)) {
        case 0:
          rect[2] = rng_.Between(1, 700);
          rect[3] = rng_.Between(1, 500);
          break;
        case 1:
          rect[0] = 10;
          rect[1] = 10;
          rect[2] = 5;
          rect[3] = 5;
          break;
        case 2:
          for (int32_t& v : rect) v = AnyInt(rng_);
          break;
        default:
          break;
      }
      call(Format("(%d, %d, %d, %d, %d, %d)", c, mode, rect[0], rect[1], rect[2], rect[3]),
           [&] { return VarnelSDK_SetDisplayMode(c, mode, rect[0], rect[1], rect[2], rect[3]); });
      break;
    }
    case kSaveToFile: {
      const std::string file = Name();
      const bool null = rng_.OneIn(12);
      call(Format("(%d, %s)", c, null ? "null" : Sketch(file).c_str()),
           [&] { return VarnelSDK_SaveToFile(c, null ? nullptr : file.c_str()); });
      break;
    }
    case kSaveAvi: {
      static const int32_t kSeconds[] = {1, 1, 1, 2, 5, 0, -1, 3600, 4294968 / 2, INT_MAX, INT_MIN};
      const std::string file = Name();
      const bool null = rng_.OneIn(12);
      const int32_t reserved = rng_.OneIn(4) ? AnyInt(rng_) : 0;
      const int32_t seconds = rng_.Pick(kSeconds);
      call(Format("(%d, %s, %d, %d)", c, null ? "null" : Sketch(file).c_str(), reserved, seconds),
           [&] { return VarnelSDK_SaveAvi(c, null ? nullptr : file.c_str(), reserved, seconds); });
      break;
    }
    case kExportCount:
      break;
  }

  switch (kind) {
    case Kind::kStatus:
      if (!DocumentedCode(r))
        run_.Finding("an undocumented code", text + " -> " + std::to_string(r));
      break;
    case Kind::kTruth:
      if (r != 0 && r != 1)
        run_.Finding("a truth value other than 0 or 1", text + " -> " + std::to_string(r));
      break;
    case Kind::kCount:
      if ((r < -1 || r > QEL_SIM_MAX_CAMERAS) && !InjectedCode(r)) {
        run_.Finding("a camera count out of range", text + " -> " + std::to_string(r));
      }
      break;
  }
  if (!guardsHeld) run_.Finding("written past an output buffer", text + " -> " + std::to_string(r));
  if (!textsEnd && run_.silentFaults.load() == 0)
    run_.Finding("a text without its 0 inside the buffer", text + " -> " + std::to_string(r));
  if (inCallback_ && RefusedInCallback(ex)) {
    const int32_t notOpen = ex == kSaveAvi || ex == kSetResolutionParam ? 0 : VARNEL_ERR_NOT_OPEN;
    if (r != VARNEL_ERR_ARGUMENT && r != notOpen) {
      run_.Finding("a waiting export inside a frame callback did not answer -2",
                   text + " -> " + std::to_string(r));
    }
  }
}

// ---------------------------------------------------------------------------
// Frame callbacks: count, check the context, and now and then call an export
// ---------------------------------------------------------------------------

int32_t OnFrame(char tag, void* pixels, uint32_t frame, void* context) {
  Shared* run = g_run;
  if (run == nullptr) return 0;
  run->callbacks.fetch_add(1, std::memory_order_relaxed);
  if (context == nullptr) return 0;
  if (!run->KnownContext(context, tag)) {
    run->contextMismatches.fetch_add(1);
    return 0;
  }
  if (pixels != nullptr && frame != 0) {
    const volatile uint8_t first = *static_cast<const uint8_t*>(pixels);
    (void)first;
  }
  if (!run->reentry.load(std::memory_order_relaxed)) return 0;
  auto* own = static_cast<FrameContext*>(context);
  std::unique_lock<std::mutex> lock(own->busy, std::try_to_lock);
  if (!lock.owns_lock() || !own->rng.OneIn(2)) return 0;
  run->callbackCalls.fetch_add(1, std::memory_order_relaxed);
  Caller caller(*run, own->rng, own->trace, "cb", own->camera, 1 - own->camera, true);
  // Mostly its own camera; now and then any index.
  caller.Invoke(PickExport(own->rng), own->rng.OneIn(10) ? own->rng.Between(-1, 12) : own->camera);
  return 0;
}

// ---------------------------------------------------------------------------
// An application thread
// ---------------------------------------------------------------------------

class Walker {
 public:
  Walker(Shared& run, int32_t camera, uint64_t seed, int64_t steps)
      : run_(run),
        camera_(camera),
        other_(1 - camera),
        steps_(steps),
        rng_(seed),
        trace_("application thread " + std::to_string(camera)),
        folder_(camera == 0 ? "w0" : "w1"),
        caller_(run, rng_, trace_, folder_, camera, 1 - camera, false) {}

  void Walk() {
    const auto start = std::chrono::steady_clock::now();
    for (int64_t step = 0; step < steps_; ++step) {
      const uint32_t roll = rng_.Below(100);
      if (roll < 4) {
        Fault();
      } else if (roll < 10) {
        Library();
      } else if (roll < 11) {
        run_.reentry.store(!run_.reentry.load());
      } else {
        caller_.Invoke(PickExport(rng_));
      }
      KeepTimingSane(camera_);
      KeepTimingSane(other_);
      if (step % 32 == 31) KeepDiskSane();
    }
    seconds_ = SecondsSince(start);
  }

  double Seconds() const { return seconds_; }
  const CallTrace& Trace() const { return trace_; }

 private:
  int32_t Camera() {
    const uint32_t k = rng_.Below(10);
    return k < 7 ? camera_ : k < 9 ? other_ : -1;
  }

  // Switches a failure of an entry point or a property on or off.
  void Fault() {
    if (!active_.empty() && (active_.size() >= 4 || rng_.OneIn(3))) {
      const size_t i = rng_.Below(static_cast<uint32_t>(active_.size()));
      const auto [camera, entry, code] = active_[i];
      caller_.Traced(Format("qel_sim_unfail(%d, %s)", camera, entry.c_str()),
                     [&] { return qel_sim_unfail(camera, entry.c_str()); });
      if (code == 0) run_.silentFaults.fetch_sub(1);
      active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
    const int32_t camera = Camera();
    std::string entry;
    if (rng_.OneIn(2)) {
      const int32_t property =
          rng_.OneIn(4) ? rng_.Between(0, 140) : rng_.Pick(kMeaningfulProperties);
      entry = std::string(rng_.OneIn(2) ? "GetReg." : "SetReg.") + std::to_string(property);
    } else {
      entry = rng_.Pick(kEntryPoints);
      // While a close or init fails the camera cannot be opened again (a close
      // the library refused is done again by the next open): seldom, so that
      // the walk goes on.
      if ((entry == "Close" || entry == "Init") && !rng_.OneIn(8)) entry = "GetReg";
    }
    const int32_t code = rng_.Pick(kFaultCodes);
    const int32_t r =
        caller_.Traced(Format("qel_sim_fail(%d, %s, %d)", camera, entry.c_str(), code),
                       [&] { return qel_sim_fail(camera, entry.c_str(), code); });
    if (r == 0) {
      active_.push_back({camera, entry, code});
      if (code == 0) run_.silentFaults.fetch_add(1);
      run_.faultsSet.fetch_add(1, std::memory_order_relaxed);
    }
  }

  // Frames and properties of the camera library.
  void Library() {
    const int32_t camera = Camera() < 0 ? camera_ : Camera();
    switch (rng_.Below(10)) {
      case 0:
      case 1:
      case 2: {
        // Frames delivered on this thread race a Close and Open of the camera
        // by the other thread (CloseDuringDeliveryTest).
        const int frames = rng_.Between(1, 3);
        caller_.Traced(Format("qel_sim_deliver(%d, %d)", camera, frames),
                       [&] { return qel_sim_deliver(camera, frames); });
        break;
      }
      case 3:
      case 4:
      case 5:
        caller_.Traced(Format("qel_sim_trigger(%d)", camera),
                       [&] { return qel_sim_trigger(camera); });
        break;
      case 6:
      case 7:
      case 8: {
        const int32_t property = rng_.Pick(kHostileProperties);
        int32_t value = property == 27 || property == 29 || TimingProperty(property)
                            ? AnyParameterValue(rng_, property)
                            : AnyInt(rng_);
        caller_.Traced(Format("qel_sim_set_prop(%d, %d, %d)", camera, property, value),
                       [&] { return qel_sim_set_prop(camera, property, value); });
        touched_.push_back({camera, property});
        break;
      }
      default: {
        static const uint32_t kLast[] = {0x0FFFFFFE, 0x0FFFFFFF, 0, 5};
        const uint32_t last = rng_.Pick(kLast);
        caller_.Traced(Format("qel_sim_set_frame_number(%d, %u)", camera, last),
                       [&] { return qel_sim_set_frame_number(camera, last); });
        break;
      }
    }
  }

  // Long exposures are slow cameras, not faults: timing properties that would
  // give frames seconds apart are put back (behind the kit's back, and through
  // it so that its wait for a snapshot follows).
  void KeepTimingSane(int32_t camera) {
    std::unique_lock<std::mutex> lock(run_.timingMutex[camera], std::try_to_lock);
    if (!lock.owns_lock()) return;
    int32_t p[141] = {};
    for (int32_t property : kTimingProperties) qel_sim_get_prop(camera, property, &p[property]);
    const int32_t* initial = run_.initial[camera];
    auto u = [](int32_t v) { return static_cast<uint64_t>(static_cast<uint32_t>(v)); };
    const uint64_t count = (u(p[7]) & 0xFFFF) | ((u(p[83]) & 0xFF) << 16);
    const uint64_t initialCount = (u(initial[7]) & 0xFFFF) | ((u(initial[83]) & 0xFF) << 16);
    bool sane = count <= std::max<uint64_t>(40 * initialCount, 400);
    for (int32_t clock : {15, 52})
      sane = sane && (p[clock] == 0 || 2 * u(p[clock]) >= u(initial[clock]));
    for (auto [a, b] : {std::pair{87, 78}, std::pair{90, 54}}) {
      sane = sane && u(p[a]) + u(p[b]) <= 4 * (u(initial[a]) + u(initial[b])) + 2000;
    }
    if (sane) return;
    run_.timingRestores.fetch_add(1, std::memory_order_relaxed);
    for (int32_t property : kTimingProperties)
      qel_sim_set_prop(camera, property, initial[property]);
    caller_.Traced(
        Format("(keeping the frames coming) SetCamParameter(%d, 7, %d)", camera, initial[7]),
        [&] { return VarnelSDK_SetCamParameter(camera, 7, initial[7]); });
  }

  // Recordings fill the disk fast: past a limit the cameras stop (which ends
  // their recordings) and the thread's files go.
  void KeepDiskSane() {
    constexpr uintmax_t kLimit = 384ull << 20;
    std::error_code error;
    uintmax_t bytes = 0;
    for (fs::recursive_directory_iterator it(".", error), end; !error && it != end;
         it.increment(error)) {
      std::error_code ignored;
      if (it->is_regular_file(ignored)) bytes += it->file_size(ignored);
    }
    if (bytes < kLimit) return;
    for (int32_t camera : {camera_, other_}) {
      caller_.Traced(Format("(disk full) Stop(%d)", camera),
                     [&] { return VarnelSDK_Stop(camera); });
    }
    for (const std::string& folder : {folder_, std::string("cb")}) {
      for (fs::directory_iterator it(folder, error), end; !error && it != end;
           it.increment(error)) {
        std::error_code ignored;
        fs::remove(it->path(), ignored);  // an open file stays on Windows
      }
    }
  }

 public:
  // The properties changed behind the kit's back, to be put back at the end.
  std::vector<std::pair<int32_t, int32_t>> touched_;

 private:
  Shared& run_;
  int32_t camera_;
  int32_t other_;
  int64_t steps_;
  Rng rng_;
  CallTrace trace_;
  std::string folder_;
  Caller caller_;
  struct ActiveFault {
    int32_t camera;
    std::string entry;
    int32_t code;
  };
  std::vector<ActiveFault> active_;
  double seconds_ = 0;
};

// ---------------------------------------------------------------------------
// The models and the test
// ---------------------------------------------------------------------------

struct Model {
  const char* name;
  const char* cameras;  // two cameras, one per application thread
};

const Model kModels[] = {
    {"Colour_Mono", "type=1,fps=250;type=5,fps=1000"},
    {"Mono_Colour", "type=5,fps=1000;type=1,fps=200"},
    {"Mono16Raw_Colour", "type=8,bits=16,color16=0,fps=200;type=1,fps=300"},
    {"Colour16_DualRegion", "type=1,bits=16,fps=200;type=9,fps=600"},
    {"DualRegion_MultiRegion", "type=9,fps=800;type=1,multiroi=1,fps=250"},
    {"MultiRegion_Together", "type=1,multiroi=1,fps=200;type=1,multiroi=1,together=1,fps=300"},
    {"Together_Mono16Raw", "type=1,multiroi=1,together=1,fps=250;type=8,bits=16,color16=0,fps=200"},
    {"DualVariant_Large", "type=28,variant=1,fps=1000;type=11,fps=200"},
};

// Calls per application thread and model in a CI run, chosen so that the eight
// models take well under a minute on two cores in every build.
#if defined(__SANITIZE_THREAD__)
constexpr int64_t kDefaultSteps = 800;
#else
constexpr int64_t kDefaultSteps = 2500;
#endif
constexpr uint64_t kDefaultSeed = 0x5EED2024;

class FuzzTest : public testsupport::SimTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // Every call in a file would make the walk slow: the log stays in memory.
    testsupport::UnsetEnvironment("QEL_SIM_LOG");
    previousDirectory_ = fs::current_path();
  }
  void TearDown() override {
    g_run = nullptr;
    std::error_code ignored;
    fs::current_path(previousDirectory_, ignored);
    SimTest::TearDown();
  }
  fs::path previousDirectory_;
};

TEST_P(FuzzTest, RandomWalk) {
  const Model& model = kModels[GetParam()];
  const int64_t steps = static_cast<int64_t>(EnvNumber("VARNEL_FUZZ_STEPS", kDefaultSteps));
  const uint64_t seed =
      EnvNumber("VARNEL_FUZZ_SEED", kDefaultSeed) + static_cast<uint64_t>(GetParam());
  const auto hang = std::chrono::seconds(EnvNumber("VARNEL_FUZZ_HANG_SECONDS", 60));
  std::printf("[fuzz] model %s (%s): seed %llu, %lld steps per thread, 2 threads\n", model.name,
              model.cameras, static_cast<unsigned long long>(seed), static_cast<long long>(steps));
  std::fflush(stdout);
  RecordProperty("seed", std::to_string(seed));
  RecordProperty("steps", std::to_string(steps));

  // One display for the whole process, never ended before it (a server that
  // goes away under the kit's query connection is the case of ServerGoneTest,
  // which runs models one after another in one process).
  static testsupport::LiveScreen& screen = *new testsupport::LiveScreen;
  Shared run;
  g_run = &run;
  run.scratch = TempDir();
  for (const char* folder : {"w0", "w1", "cb"})
    fs::create_directories(fs::path(run.scratch) / folder);
  fs::current_path(run.scratch);
  static void* windows[Shared::kCameras] = {};
  if (windows[0] == nullptr && screen.Ready()) {
    for (void*& window : windows) window = screen.OpenAppWindow(320, 240);
  }
  for (int32_t c = 0; c < Shared::kCameras; ++c) run.appWindows[c] = windows[c];
  for (int32_t c = 0; c < Shared::kCameras; ++c) {
    run.contextA[c] = std::make_unique<FrameContext>(&run, 'A', c);
    run.contextB[c] = std::make_unique<FrameContext>(&run, 'B', c);
    run.contextA[c]->rng = Rng(seed * 31 + 2 * static_cast<uint64_t>(c) + 100);
    run.contextB[c]->rng = Rng(seed * 31 + 2 * static_cast<uint64_t>(c) + 101);
  }

  ASSERT_EQ(qel_sim_configure(model.cameras), 0);
  ASSERT_EQ(VarnelSDK_Init(), Shared::kCameras);
  for (int32_t c = 0; c < Shared::kCameras; ++c) {
    for (int32_t property = 0; property <= 140; ++property) {
      qel_sim_get_prop(c, property, &run.initial[c][property]);
    }
    ASSERT_EQ(VarnelSDK_Open(c), 0);
    ASSERT_EQ(VarnelSDK_SetCallback(c, 0, FrameA, run.contextA[c].get()), 0);
    ASSERT_EQ(VarnelSDK_Start(c, nullptr, 0, 1), 0);
  }

  const auto start = std::chrono::steady_clock::now();
  {
    Watchdog watchdog(hang);
    Walker walkers[Shared::kCameras] = {{run, 0, seed * 2, steps}, {run, 1, seed * 2 + 1, steps}};
    std::atomic<int> running{Shared::kCameras};
    std::vector<std::thread> threads;
    for (Walker& walker : walkers) {
      threads.emplace_back([&walker, &running] {
        walker.Walk();
        running.fetch_sub(1);
      });
    }
    // The application windows belong to this thread: it serves them meanwhile.
    while (running.load() > 0) screen.Pump(std::chrono::milliseconds(20));
    for (std::thread& thread : threads) thread.join();

    // Every camera stops and closes, then opens, starts, delivers and closes.
    run.reentry.store(false);
    for (const char* entry : kEntryPoints) qel_sim_unfail(-1, entry);
    for (int32_t property = 0; property <= 140; ++property) {
      qel_sim_unfail(-1, ("GetReg." + std::to_string(property)).c_str());
      qel_sim_unfail(-1, ("SetReg." + std::to_string(property)).c_str());
    }
    for (const Walker& walker : walkers) {
      for (auto [camera, property] : walker.touched_) {
        if (camera >= 0 && camera < Shared::kCameras)
          qel_sim_set_prop(camera, property, run.initial[camera][property]);
      }
    }
    CallTrace finalTrace("final checks");
    for (int32_t c = 0; c < Shared::kCameras; ++c) {
      SCOPED_TRACE("camera " + std::to_string(c));
      auto traced = [&](const std::string& text, auto&& call) {
        finalTrace.Begin(text.c_str());
        const int32_t r = call();
        finalTrace.End(r);
        return r;
      };
      // (IsOpen is not asked: a camera opened while its model number read as 0
      // is open but answers 0.)
      const int32_t stopped = traced("Stop", [&] { return VarnelSDK_Stop(c); });
      EXPECT_TRUE(stopped == 0 || stopped == VARNEL_ERR_NOT_OPEN) << stopped;
      EXPECT_EQ(traced("Close", [&] { return VarnelSDK_Close(c); }), stopped);
      // (A Close the library refused during the walk is done again here.)
      ASSERT_EQ(traced("Open", [&] { return VarnelSDK_Open(c); }), 0);
      const int64_t delivered = qel_sim_frames_delivered(c);
      EXPECT_EQ(traced("Start", [&] { return VarnelSDK_Start(c, nullptr, 0, 1); }), 0);
      EXPECT_EQ(qel_sim_wait_frames(c, delivered + 3, 10000), 0) << "no frames after the walk";
      EXPECT_EQ(traced("Stop", [&] { return VarnelSDK_Stop(c); }), 0);
      EXPECT_EQ(traced("Close", [&] { return VarnelSDK_Close(c); }), 0);
    }

    const double seconds = SecondsSince(start);
    std::string slowest;
    std::chrono::nanoseconds slowestTime{0};
    for (const Walker& walker : walkers) {
      std::string text;
      const auto t = walker.Trace().Slowest(&text);
      if (t > slowestTime) {
        slowestTime = t;
        slowest = text;
      }
    }
    std::printf(
        "[fuzz] model %s: %lld steps per thread in %.2f s (threads %.2f s, %.2f s); %lld calls, "
        "%lld frame callbacks, %lld calls from callbacks, %lld failures injected, %lld timing "
        "restores, frames delivered %lld + %lld; slowest call %.3f s: %s\n",
        model.name, static_cast<long long>(steps), seconds, walkers[0].Seconds(),
        walkers[1].Seconds(), static_cast<long long>(run.calls.load()),
        static_cast<long long>(run.callbacks.load()),
        static_cast<long long>(run.callbackCalls.load()),
        static_cast<long long>(run.faultsSet.load()),
        static_cast<long long>(run.timingRestores.load()),
        static_cast<long long>(qel_sim_frames_delivered(0)),
        static_cast<long long>(qel_sim_frames_delivered(1)),
        std::chrono::duration<double>(slowestTime).count(), slowest.c_str());
    std::fflush(stdout);
  }

  EXPECT_EQ(run.contextMismatches.load(), 0) << "a callback was called with another's context";
  std::lock_guard<std::mutex> lock(run.findingsMutex);
  std::string report;
  for (const auto& [kind, count] : run.findingCounts) {
    report += "  " + std::to_string(count) + " x " + kind + "\n";
  }
  for (const std::string& finding : run.findings) report += "    " + finding + "\n";
  if (!report.empty()) std::printf("[fuzz] findings of model %s:\n%s", model.name, report.c_str());
  EXPECT_TRUE(run.findingCounts.empty()) << report;
}

INSTANTIATE_TEST_SUITE_P(Models, FuzzTest,
                         ::testing::Range(0, static_cast<int>(sizeof kModels / sizeof kModels[0])),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(kModels[info.param].name);
                         });

// ---------------------------------------------------------------------------
// The soak: open, start, stop and close cycles, and what the process holds
// before and after them
// ---------------------------------------------------------------------------

int32_t VARNEL_API CountFrame(void*, uint32_t, void* context) {
  static_cast<std::atomic<int64_t>*>(context)->fetch_add(1, std::memory_order_relaxed);
  return 0;
}

class SoakTest : public testsupport::SimTest {
 protected:
  void TearDown() override {
    VarnelSDK_Close(0);
    SimTest::TearDown();
  }
};

// Each cycle opens the camera, starts and stops it ten times (the frame path
// and the processing thread each time; a snapshot and a recording every tenth
// cycle) and closes it.  Only on demand: VARNEL_SOAK_CYCLES=1000 gives the
// 10,000 starts and 1,000 opens of the long soak.
TEST_F(SoakTest, CyclesLeaveNoMemoryFilesOrThreadsBehind) {
  const int64_t cycles = static_cast<int64_t>(EnvNumber("VARNEL_SOAK_CYCLES", 0));
  if (cycles <= 0) GTEST_SKIP() << "on demand: VARNEL_SOAK_CYCLES=<cycles>";
  constexpr int kStartsPerCycle = 10;
  ASSERT_EQ(qel_sim_configure("type=5,fps=1000"), 0);
  ASSERT_EQ(VarnelSDK_Init(), 1);
  std::atomic<int64_t> frames{0};
  const std::string bmp = TempDir() + "/soak.bmp";
  const std::string avi = TempDir() + "/soak.avi";
  auto cycle = [&](int64_t n) {
    ASSERT_EQ(VarnelSDK_Open(0), 0);
    ASSERT_EQ(VarnelSDK_SetCallback(0, 1, CountFrame, &frames), 0);
    for (int k = 0; k < kStartsPerCycle; ++k) {
      ASSERT_EQ(VarnelSDK_Start(0, nullptr, 0, 1), 0);
      ASSERT_EQ(qel_sim_wait_frames(0, qel_sim_frames_delivered(0) + 2, 5000), 0);
      if (n % 10 == 0 && k == 0) {
        EXPECT_EQ(VarnelSDK_SaveToFile(0, bmp.c_str()), 0);
      }
      if (n % 10 == 0 && k == 1) {
        EXPECT_EQ(VarnelSDK_SaveAvi(0, avi.c_str(), 0, 1), 0);
      }
      ASSERT_EQ(VarnelSDK_Stop(0), 0);
    }
    ASSERT_EQ(VarnelSDK_Close(0), 0);
    qel_sim_log_clear();  // the virtual camera's call log is not the kit's memory
  };
  // The first cycles make what lives as long as the process (the library's
  // threads and buffers, the allocator's pools).
  for (int64_t n = 0; n < 3; ++n) ASSERT_NO_FATAL_FAILURE(cycle(n));
  const ProcessFacts before = ReadProcessFacts();
  const auto start = std::chrono::steady_clock::now();
  for (int64_t n = 0; n < cycles; ++n) ASSERT_NO_FATAL_FAILURE(cycle(n));
  const ProcessFacts after = ReadProcessFacts();
  std::printf(
      "[soak] %lld cycles (%lld opens, %lld starts) in %.1f s, %lld frames: heap in use %lld -> "
      "%lld KiB, resident memory %lld -> %lld KiB, open files %lld -> %lld, threads %lld -> %lld\n",
      static_cast<long long>(cycles), static_cast<long long>(cycles),
      static_cast<long long>(cycles * kStartsPerCycle), SecondsSince(start),
      static_cast<long long>(frames.load()), static_cast<long long>(before.heapBytes / 1024),
      static_cast<long long>(after.heapBytes / 1024),
      static_cast<long long>(before.residentBytes / 1024),
      static_cast<long long>(after.residentBytes / 1024), static_cast<long long>(before.openFiles),
      static_cast<long long>(after.openFiles), static_cast<long long>(before.threads),
      static_cast<long long>(after.threads));
  EXPECT_LE(after.openFiles, before.openFiles);
  EXPECT_LE(after.threads, before.threads);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  constexpr int64_t kGrowth = int64_t{16} << 20;
  // (The sanitizers keep freed memory back for a while, in their own heap.)
  if (before.heapBytes >= 0 && after.heapBytes >= 0) {
    EXPECT_LT(after.heapBytes - before.heapBytes, kGrowth);
  }
  // Under an emulator the resident memory is the emulator's: only the heap counts.
  if (std::getenv("VARNEL_TEST_EMULATOR") == nullptr) {
    EXPECT_LT(after.residentBytes - before.residentBytes, kGrowth);
  }
#endif
}

}  // namespace
