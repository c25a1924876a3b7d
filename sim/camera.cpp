/*
 * Holds the state of one simulated camera and answers the entry points on it. Numbered properties
 * live in a map, while mode, windows and binning live in geometry_; the private helpers derive the
 * selected region, the exposure and the frame period from these and expect mutex_ to be held
 * already. Entry points that write through pointers check them for null before locking, then
 * require an open camera, and report by status code. Property writes notify changed_ once the new
 * value is stored. Failure codes are kept per key and handed out by Failure, which the entry
 * points defined here do not call themselves.
 */
#include "camera.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qel_sim.h"

namespace qelsim {
namespace {

constexpr int32_t kFrameRates[] = {5, 10, 15, 25, 30, 60};

// Bounds name_ and serial_, so that CopyText writes at most QEL_SIM_MAX_TEXT + 1 bytes into a
// caller's buffer.
std::string Clip(std::string text) {
  if (text.size() > QEL_SIM_MAX_TEXT) text.resize(QEL_SIM_MAX_TEXT);
  return text;
}

// The + 1 copies the terminating zero; out must have room for it, as no size is passed.
void CopyText(const std::string& text, char* out) {
  std::memcpy(out, text.c_str(), text.size() + 1);
}

// Initial property values of a model, before the description's own values.
std::map<int32_t, int32_t> DefaultProperties(const Model& model, int32_t type, int32_t variant) {
  const bool variantClock = variant != 0 && model.pixelClockVariant != model.pixelClock;
  const int32_t clock = variantClock ? model.pixelClockVariant : model.pixelClock;
  // The 24-bit exposure count is split over two properties: 0x012345 puts 0x2345 in 7 and 0x01 in
  // 83. ExposureMsLocked joins them again, so both places must agree on the split.
  return {
      {7, model.exposureCount & 0xFFFF},
      {83, (model.exposureCount >> 16) & 0xFF},
      {15, clock},
      {52, IsDualRegion(type) ? model.pixelClockVariant : clock},
      {87, model.lineA},
      {90, model.lineA},
      {78, model.lineB},
      {54, model.lineB},
      {27, 1},
      {29, 3},
      {50, 0x0105},
      {55, model.colour ? 1 : 0},
      {80, 0x0108},
      {81, 0},
      {82, 0},
      {84, type},
      {93, 1},
      {95, 0},
      {96, 0},
      {119, variant},
      {120, 0},
  };
}

}  // namespace

// DefaultProperties reads model_ and type_, so the class must declare both before props_. Without
// configured texts, type 5, index 3 and a monochrome model give the name "VCAM-5M-3" and the
// serial "VS0500003".
Camera::Camera(int index, const CameraConfig& config)
    : index_(index),
      type_(config.type()),
      model_(FindModel(type_)),
      fps_(config.fps),
      sensorOrigin_(config.sensorOrigin),
      failures_(config.failures),
      props_(DefaultProperties(model_, type_, config.variant())),
      geometry_(model_) {
  // Configured values come after the defaults, so they replace a default with the same number and
  // may add properties that have none.
  for (const auto& [property, value] : config.props) props_[property] = value;
  std::string name = "VCAM-";
  name += std::to_string(type_);
  name += model_.colour ? "C-" : "M-";
  name += std::to_string(index);
  name_ = Clip(config.name.value_or(name));
  char serial[48];
  std::snprintf(serial, sizeof serial, "VS%02d%05d", static_cast<int>(type_), index);
  serial_ = Clip(config.serial.value_or(serial));
}

Camera::~Camera() {
  std::lock_guard<std::mutex> join(joinMutex_);
  {
    // running_ changes under mutex_ so that a thread about to wait on changed_ cannot miss the
    // wake-up. The lock is released before the join, since the thread may need it to finish.
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
  }
  changed_.notify_all();
  if (thread_.joinable()) {
    // A thread cannot join itself, and destroying a std::thread that is still joinable ends the
    // process, so this case detaches.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

// A lasting failure wins over a one-time one, and while it is set the one-time countdown for that
// key does not advance. With nth 3, two calls return nullopt and the third returns the code and
// removes the entry; nth 1 or less fires on the first call.
std::optional<int32_t> Camera::Failure(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = failures_.find(key);
  if (it != failures_.end()) return it->second;
  auto once = onceFailures_.find(key);
  if (once == onceFailures_.end()) return std::nullopt;
  if (--once->second.callsLeft > 0) return std::nullopt;
  const int32_t code = once->second.code;
  onceFailures_.erase(once);
  return code;
}

void Camera::SetFailureOnce(const std::string& key, int32_t code, int nth) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Setting the same key again replaces the pending entry and restarts its count.
  onceFailures_[key] = OnceFailure{code, nth};
}

void Camera::SetFailure(const std::string& key, int32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_[key] = code;
}

void Camera::ClearFailure(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_.erase(key);
  onceFailures_.erase(key);
}

bool Camera::IsOpen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

// The open check and the mark share one lock, so no Open can slip in between. Afterwards Open
// answers QEL_SIM_E_NO_CAMERA until Unretire.
bool Camera::Retire() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (open_) return false;
  retired_ = true;
  return true;
}

void Camera::Unretire() {
  std::lock_guard<std::mutex> lock(mutex_);
  retired_ = false;
}

// A property that was never set reads as 0, and reading it adds no entry to the map.
int32_t Camera::Prop(int32_t property) const {
  auto it = props_.find(property);
  return it == props_.end() ? 0 : it->second;
}

Camera::Regions Camera::RegionsLocked() const {
  // Property 95 is tested first, so the value 1 selects independent regions even on a dual-region
  // type.
  if (Prop(95) == 1) return Regions::kIndependent;
  if (IsDualRegion(type_)) return Regions::kDual;
  return Regions::kSingle;
}

// The region that SetResolution and GetResolution address: the base region
// on single-region models; else the region number in property 27 (number 0,
// the single window of the kit's rules, addresses the base region too).
bool Camera::SelectedRegionLocked(int* index) const {
  const Regions regions = RegionsLocked();
  if (regions == Regions::kSingle) {
    *index = 0;
    return true;
  }
  // Region numbers count from 1 and indexes from 0: number 3 gives index 2. Number 5 is refused on
  // a dual-region camera but may be accepted with independent regions, up to kMaxRegions.
  const int32_t number = Prop(27);
  const int32_t highest = regions == Regions::kDual ? 4 : kMaxRegions;
  if (number < 0 || number > highest) return false;
  *index = number == 0 ? 0 : number - 1;
  return true;
}

double Camera::ExposureMsLocked() const {
  const int32_t variant = Prop(119);
  // Which properties hold the clock and the two other timing inputs depends on type and variant,
  // so their numbers are looked up rather than fixed here.
  const ExposureInputs in = ExposureInputsFor(type_, variant);
  const uint32_t count = ((static_cast<uint32_t>(Prop(83)) & 0xFFu) << 16) |
                         (static_cast<uint32_t>(Prop(7)) & 0xFFFFu);
  return ExposureMs(type_, variant, count, Prop(in.clockProperty), Prop(in.aProperty),
                    Prop(in.bProperty));
}

// The exposure can stretch the period: at 25 fps the period is 40 ms, but an exposure of 50 ms
// makes it 50 ms, and CalcFps then reports 20.
double Camera::PeriodMsLocked() const { return std::max(1000.0 / fps_, ExposureMsLocked()); }

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

int32_t Camera::Open() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (retired_) return QEL_SIM_E_NO_CAMERA;
  if (open_) return QEL_SIM_E_OPEN;
  open_ = true;
  ++session_;
  // Each open starts with properties 27 and 29 at their defaults, a reset geometry and no pending
  // triggers. Other properties keep the values of the previous session.
  props_[27] = 1;
  props_[29] = 3;
  geometry_.Reset();
  pendingTriggers_ = 0;
  return 0;
}

int32_t Camera::Close() {
  const int32_t stopped = Stop();
  // When Stop fails, Close returns its code and leaves open_, callbacks_ and rings_ as they are.
  if (stopped != 0) return stopped;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  open_ = false;
  callbacks_ = {};
  // A delivery still running (Close from its own callback) keeps the ring it
  // uses until it returns.
  rings_ = {};
  changed_.notify_all();
  WaitForOtherDeliveryLocked(lock);
  return 0;
}

// Frees nothing itself; it only tells the caller whether the camera is closed.
int32_t Camera::Destroy() {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_ ? QEL_SIM_E_OPEN : 0;
}

int32_t Camera::GetReg(int32_t property, int32_t* value) {
  if (value == nullptr) return QEL_SIM_E_NULL;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  *value = property == 56 ? (running_ ? 1 : 0) : Prop(property);
  return 0;
}

int32_t Camera::SetReg(int32_t property, int32_t value) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return QEL_SIM_E_NOT_OPEN;
    // Property 84 is filled from type_, which the region and exposure code reads directly.
    if (property == 84) return QEL_SIM_E_READ_ONLY;
    // A write to 56 succeeds but is dropped, because GetReg computes that property from running_.
    if (property == 56) return 0;  // follows the acquisition state
    // Any other number is stored without a check of number or value, and GetReg returns it
    // unchanged.
    props_[property] = value;
  }
  changed_.notify_all();  // trigger mode, exposure and timing change the frame period
  return 0;
}

int32_t Camera::GetMode(int32_t* mode) {
  if (mode == nullptr) return QEL_SIM_E_NULL;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  *mode = geometry_.mode();
  return 0;
}

int32_t Camera::SetMode(int32_t mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  return geometry_.SetMode(mode);
}

// Width and height are those of the base region, whatever region property 27 selects.
int32_t Camera::GetBinSkip(int32_t* width, int32_t* height, int32_t* factor, int32_t* kind) {
  if (width == nullptr || height == nullptr || factor == nullptr || kind == nullptr) {
    return QEL_SIM_E_NULL;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  *width = geometry_.window(0).width;
  *height = geometry_.window(0).height;
  *factor = geometry_.binCode();
  *kind = geometry_.binKind();
  return 0;
}

int32_t Camera::SetBinSkip(int32_t width, int32_t height, int32_t factor, int32_t kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  return geometry_.SetBinSkip(width, height, factor, kind);
}

int32_t Camera::GetBinSkipList(int32_t kind, int32_t* count, int32_t* factors) {
  if (kind != 0 && kind != 1) return QEL_SIM_E_ARGUMENT;
  if (count == nullptr || factors == nullptr) return QEL_SIM_E_NULL;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  // The list is built locally and only its n valid entries are copied. count is purely an output,
  // so factors must already have room for them.
  int32_t list[8];
  const int n = BinSkipFactors(model_, kind, list);
  std::copy(list, list + n, factors);
  *count = n;
  return 0;
}

int32_t Camera::GetName(char* text) {
  if (text == nullptr) return QEL_SIM_E_NULL;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  CopyText(name_, text);
  return 0;
}

int32_t Camera::GetSerialNum(char* text) {
  if (text == nullptr) return QEL_SIM_E_NULL;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  CopyText(serial_, text);
  return 0;
}

int32_t Camera::GetModeList(int32_t* count, int32_t* modes) {
  if (count == nullptr || modes == nullptr) return QEL_SIM_E_NULL;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  int32_t n = 0;
  // Valid modes are packed without gaps: if only 0 and 2 are valid, modes receives 0, 2 and count
  // 2. The caller's array needs room for up to kModeCount entries.
  for (int32_t m = 0; m < kModeCount; ++m) {
    if (geometry_.ModeValid(m)) modes[n++] = m;
  }
  *count = n;
  return 0;
}

int32_t Camera::GetFrateList(int32_t* count, int32_t* rates) {
  if (count == nullptr || rates == nullptr) return QEL_SIM_E_NULL;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  // The list is the same for every model and does not depend on fps_.
  std::copy(std::begin(kFrameRates), std::end(kFrameRates), rates);
  *count = static_cast<int32_t>(std::size(kFrameRates));
  return 0;
}

int32_t Camera::GetResolution(int32_t* width, int32_t* height, int32_t* offsetX,
                              int32_t* offsetY) {
  if (width == nullptr || height == nullptr || offsetX == nullptr || offsetY == nullptr) {
    return QEL_SIM_E_NULL;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  int region = 0;
  // A region number out of range in property 27 fails here, before any output is written.
  if (!SelectedRegionLocked(&region)) return QEL_SIM_E_ARGUMENT;
  const Window& w = geometry_.window(region);
  *width = w.width;
  *height = w.height;
  *offsetX = w.x;
  *offsetY = w.y;
  return 0;
}

int32_t Camera::SetResolution(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  int region = 0;
  // The window goes to the region that property 27 names at this moment, so callers set that
  // property first.
  if (!SelectedRegionLocked(&region)) return QEL_SIM_E_ARGUMENT;
  const bool regionModel = RegionsLocked() != Regions::kSingle;
  return geometry_.SetWindow(region, Window{width, height, offsetX, offsetY}, regionModel);
}

int32_t Camera::CalcFps(float* framesPerSecond) {
  if (framesPerSecond == nullptr) return QEL_SIM_E_NULL;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  *framesPerSecond = static_cast<float>(1000.0 / PeriodMsLocked());
  return 0;
}

int32_t Camera::GetGpio(int32_t* value) {
  if (value == nullptr) return QEL_SIM_E_NULL;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  *value = 0;
  return 0;
}

int32_t Camera::SetStored(Store store, int64_t key, int32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  // The store is part of the key, so equal keys in two stores stay apart. Open does not clear
  // these values, and GetStored reads a missing one as 0.
  stored_[{store, key}] = value;
  return 0;
}

int32_t Camera::GetStored(Store store, int64_t key, int32_t* value) {
  if (value == nullptr) return QEL_SIM_E_NULL;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  auto it = stored_.find({store, key});
  *value = it == stored_.end() ? 0 : it->second;
  return 0;
}

// ---------------------------------------------------------------------------
// Control functions
// ---------------------------------------------------------------------------

void Camera::SetPropertyDirect(int32_t property, int32_t value) {
  {
    // Works on a closed camera too and, unlike SetReg, also stores 84 and 56. Storing 84 leaves
    // type_ as it was, and a stored 56 is never read back, since both getters use running_ for it.
    std::lock_guard<std::mutex> lock(mutex_);
    props_[property] = value;
  }
  changed_.notify_all();
}

int32_t Camera::GetPropertyDirect(int32_t property) {
  std::lock_guard<std::mutex> lock(mutex_);
  return property == 56 ? (running_ ? 1 : 0) : Prop(property);
}

}  // namespace qelsim
