// varnel/camera.hpp: varnel::Camera of the C++ interface (include
// varnel/varnel.hpp).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "VarnelSDK.h"
#include "varnel/basics.hpp"

namespace varnel {

// One open camera.  Movable (a moved-from Camera may only be destroyed or
// assigned to), not copyable.
class Camera {
 public:
  using Callback = std::function<void(const FrameView&)>;

  // Opens camera `index`.  While no other Camera of the process is open, the
  // camera library is asked for its cameras again first (init()).
  explicit Camera(int index = 0) : state_(std::make_unique<State>()) {
    state_->index = index;
    if (open().load() == 0) init();
    check(VarnelSDK_Open(index), "open camera " + std::to_string(index));
    open().fetch_add(1);
  }
  // Stops and closes the camera.
  ~Camera() { Release(); }
  Camera(Camera&&) noexcept = default;
  Camera& operator=(Camera&& other) noexcept {
    if (this != &other) {
      Release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // Stops and closes the camera now; the object is then empty.
  void close() { check(Release(), "close"); }

  int index() const { return state_->index; }

  // ---- Identification
  std::string name() const { return Text(VarnelSDK_GetName, "name"); }
  std::string serial() const { return Text(VarnelSDK_GetSerialNum, "serial number"); }
  std::string firmware_version() const { return Text(VarnelSDK_GetFWVersion, "firmware version"); }
  std::string fpga_version() const { return Text(VarnelSDK_GetFGPAVersion, "FPGA version"); }
  int sensor_type() const { return get(Param::SENSOR_TYPE); }
  bool colour() const { return range(Param::ONE_PUSH).available; }
  int good_frames() const { return Counter(VarnelSDK_GetGoodFrames, "good frames"); }
  int broken_frames() const { return Counter(VarnelSDK_GetBrokenFrames, "broken frames"); }

  // ---- Geometry.  A started camera is stopped for the change and started
  // again with the same callback and options.
  std::pair<int, int> size() const {
    int32_t width = 0, height = 0;
    check(VarnelSDK_GetSize(state_->index, &width, &height), "image size");
    return {width, height};
  }
  ResolutionRange resolution_range() const {
    ResolutionRange range{};
    check(VarnelSDK_GetResolutionRange(state_->index, &range), "resolution range");
    return range;
  }
  ResolutionRecord resolution() const {
    ResolutionRecord record{};
    check(VarnelSDK_GetResolution(state_->index, &record), "resolution");
    return record;
  }
  void set_window(int width, int height, int offset_x = 0, int offset_y = 0) {
    const ResolutionRecord record{1, width, height, offset_x, offset_y};
    Change([&] { return VarnelSDK_SetResolution(state_->index, &record); },
           "window " + std::to_string(width) + "x" + std::to_string(height) + "+" +
               std::to_string(offset_x) + "+" + std::to_string(offset_y));
  }
  void set_full_frame() {
    const ResolutionRecord record{0, 0, 0, 0, 0};
    Change([&] { return VarnelSDK_SetResolution(state_->index, &record); }, "full frame");
  }
  int mode() const {
    int32_t mode = 0;
    check(VarnelSDK_GetMode(state_->index, &mode), "sensor mode");
    return mode;
  }
  void set_mode(int mode) {
    Change([&] { return VarnelSDK_SetMode(state_->index, mode); },
           "sensor mode " + std::to_string(mode));
  }
  // value 0 none, 1 halve, 2 quarter; kind 0 binning, 1 skipping.
  void set_bin_skip(int value, int kind = 0) {
    Change([&] { return VarnelSDK_SetBinSkip(state_->index, value, kind); },
           "bin/skip " + std::to_string(value) + " kind " + std::to_string(kind));
  }
  int bin_skip(int kind = 0) const {
    int32_t value = 0;
    check(VarnelSDK_GetBinSkip(state_->index, &value, kind), "bin/skip");
    return value;
  }
  int trigger() const {
    int32_t mode = 0;
    check(VarnelSDK_GetTrigger(state_->index, &mode), "trigger mode");
    return mode;
  }
  void set_trigger(int mode) {
    check(VarnelSDK_SetTrigger(state_->index, mode), "trigger mode " + std::to_string(mode));
  }

  // ---- Parameters
  int32_t get(Param id) const {
    int32_t value = 0;
    check(VarnelSDK_GetCamParameter(state_->index, static_cast<int32_t>(id), &value),
          "read parameter " + param_name(id));
    return value;
  }
  // Refused values name the allowed range in the Error's text.
  void set(Param id, int32_t value) {
    const int code = VarnelSDK_SetCamParameter(state_->index, static_cast<int32_t>(id), value);
    if (code == 0) return;
    std::string what = "set parameter " + param_name(id) + " to " + std::to_string(value);
    CamParameterRange r{};
    if ((code == VARNEL_ERR_ARGUMENT || code == VARNEL_ERR_REGION) &&
        VarnelSDK_GetCamParameterRange(state_->index, static_cast<int32_t>(id), &r) == 0) {
      what += " (allowed " + std::to_string(static_cast<uint32_t>(r.minimum)) + " to " +
              std::to_string(static_cast<uint32_t>(r.maximum)) + ")";
    }
    throw Error(what, code);
  }
  Range range(Param id) const {
    CamParameterRange r{};
    check(VarnelSDK_GetCamParameterRange(state_->index, static_cast<int32_t>(id), &r),
          "range of parameter " + param_name(id));
    Range out;
    out.available = r.available != 0;
    out.auto_capable = r.autoCapable != 0;
    out.one_push_capable = r.onePushCapable != 0;
    out.default_value = r.defaultValue;
    out.minimum = static_cast<uint32_t>(r.minimum);
    out.maximum = static_cast<uint32_t>(r.maximum);
    return out;
  }
  int32_t get(std::string_view name) const { return get(Named(name)); }
  void set(std::string_view name, int32_t value) { set(Named(name), value); }
  Range range(std::string_view name) const { return range(Named(name)); }

  double exposure_ms() const {
    float ms = 0;
    check(VarnelSDK_GetExposure(state_->index, &ms), "exposure");
    return ms;
  }
  void set_exposure_ms(double ms) {
    const int code = VarnelSDK_SetExposure(state_->index, static_cast<float>(ms));
    if (code == 0) return;
    std::string what = "set exposure to " + Number(ms) + " ms";
    ExposureRange r{};
    if (code == VARNEL_ERR_ARGUMENT && VarnelSDK_GetExposureRange(state_->index, &r) == 0) {
      what += " (allowed " + Number(r.minimum) + " to " + Number(r.maximum) + " ms)";
    }
    throw Error(what, code);
  }
  ExposureRangeMs exposure_range_ms() const {
    ExposureRange r{};
    check(VarnelSDK_GetExposureRange(state_->index, &r), "exposure range");
    return {r.minimum, r.defaultValue, r.maximum};
  }
  // Automatic control of EXPOSURE_COUNT, DEVICE_12 and DEVICE_25 (the mode's
  // meaning is the camera's); one-push of ONE_PUSH and DEVICE_25.
  int auto_mode(Param id) const {
    int32_t mode = 0;
    check(VarnelSDK_GetParamAuto(state_->index, static_cast<int32_t>(id), &mode),
          "automatic mode of " + param_name(id));
    return mode;
  }
  void set_auto_mode(Param id, int mode) {
    check(VarnelSDK_SetParamAuto(state_->index, static_cast<int32_t>(id), mode),
          "automatic mode of " + param_name(id));
  }
  void one_push(Param id) {
    check(VarnelSDK_SetParamOnePush(state_->index, static_cast<int32_t>(id)),
          "one-push of " + param_name(id));
  }

  // ---- Acquisition
  // Starts the camera; `callback` gets every frame of region 0 on the USB I/O
  // library's thread.  An exception it throws is kept (take_callback_error)
  // and the stream goes on.
  void start(Callback callback, const StartOptions& options = {}) {
    // Nothing the running callback reads may change under it.
    if (started()) throw Error("start", VARNEL_ERR_BUSY);
    state_->callback = std::move(callback);
    StartWith(options);
  }
  // Starts without a callback of the application's (wait_frame, snapshot and
  // record still get the frames).
  void start(const StartOptions& options = {}) { start(Callback(), options); }
  void stop() {
    check(VarnelSDK_Stop(state_->index), "stop");
  }
  bool started() const { return VarnelSDK_IsStarted(state_->index) == 1; }
  // The layout of the frames the callback gets (known once started).
  const FrameLayout& layout() const { return state_->layout; }

  // The next frame, as a copy; starts the camera (without a callback) when it
  // is not started; it stays started.  nullopt when none came in `timeout`.
  std::optional<Frame> wait_frame(std::chrono::milliseconds timeout) {
    if (!started()) start();
    Waiter& waiter = state_->waiter;
    std::unique_lock<std::mutex> lock(waiter.mutex);
    waiter.frame.reset();
    waiter.wanted.store(true);
    waiter.ready.wait_for(lock, timeout, [&] { return waiter.frame.has_value(); });
    waiter.wanted.store(false);
    std::optional<Frame> frame = std::move(waiter.frame);
    waiter.frame.reset();
    return frame;
  }

  // Errors the callback threw: how many, and the latest (cleared).
  int callback_errors() const { return state_->callbackErrors.load(); }
  std::exception_ptr take_callback_error() {
    std::lock_guard<std::mutex> lock(state_->errorMutex);
    return std::exchange(state_->lastError, nullptr);
  }

  // ---- Files
  // Saves one frame ("bmp", "tif" or "jpg" by the name's last three letters;
  // see the frame layout in VarnelSDK.h).  In trigger mode 3 it returns once
  // the file is written; a camera that is not started is started for it and
  // stopped again.  In other trigger modes the camera must be started and the
  // file is written with the next frame.
  void snapshot(const std::string& path) {
    const bool startHere = !started();
    const int trigger_mode = trigger();
    if (startHere && trigger_mode != 3) {
      throw Error("snapshot in trigger mode " + std::to_string(trigger_mode) +
                      ": start the camera first (the file is written with the next frame)",
                  VARNEL_ERR_NOT_OPEN);
    }
    if (startHere) start();
    RequireProcessingPath("snapshot");
    const int code = VarnelSDK_SaveToFile(state_->index, path.c_str());
    if (startHere) StopQuietly();
    check(code, "snapshot " + path);
    if (trigger_mode == 3 && !Exists(path)) {
      throw Error("snapshot " + path + ": no file was written", VARNEL_ERR_NOT_OPEN);
    }
  }

  // Records `seconds` of the selected region into an AVI file and returns
  // once the file is finished.  A camera that is not started is started for it
  // and stopped again.  Throws when the recording cannot start or ends with a
  // failure (the file then holds what was written); a recording cut short
  // by the volume (full, or at the largest file it takes) is a finished file
  // with size_limit set.
  RecordResult record(const std::string& path, int seconds) {
    const bool startHere = !started();
    if (startHere) start();
    struct StopAfter {
      Camera* camera;
      bool active;
      ~StopAfter() {
        if (active) camera->StopQuietly();
      }
    } stopAfter{this, startHere};
    RequireProcessingPath("record");
    const auto t0 = std::chrono::steady_clock::now();
    check(VarnelSDK_SaveAvi(state_->index, path.c_str(), 0, seconds), "record " + path);
    // The recording thread ends by itself after `seconds`; the margin only
    // guards against a camera that never delivers.
    const auto deadline = t0 + std::chrono::seconds(seconds) + std::chrono::seconds(30);
    int32_t recording = 1;
    int read = 0;
    while ((read = VarnelSDK_GetCamParameter(state_->index, VARNEL_PARAM_RECORDING_STATE,
                                             &recording)) == 0 &&
           recording == 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (read != 0 || recording == 1) StopQuietly();  // finishes the file
    RecordResult result;
    result.path = path;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ReadAviFacts(path, &result.frames, &result.bytes);
    check(read, "record " + path + ": recording state");
    // -3: the recording ended before its time at the volume's limit, and the
    // file is complete with the frames written.
    result.size_limit = recording == VARNEL_ERR_DISK_SPACE;
    if (recording != 0 && recording != 1 && !result.size_limit) {
      throw Error("record " + path, recording);
    }
    return result;
  }

 private:
  struct Waiter {
    std::mutex mutex;
    std::condition_variable ready;
    std::atomic<bool> wanted{false};
    std::optional<Frame> frame;
  };
  // Held on the heap: the kit keeps its address as the callback's context.
  struct State {
    int index = 0;
    Callback callback;
    StartOptions options;
    FrameLayout layout;
    int region = 0;
    std::atomic<bool> ready{false};  // layout and region hold for the frames now coming
    Waiter waiter;
    std::atomic<int> callbackErrors{0};
    std::mutex errorMutex;
    std::exception_ptr lastError;
  };

  void StopQuietly() { VarnelSDK_Stop(state_->index); }

  // Cameras of this process that Camera objects hold open.
  static std::atomic<int>& open() {
    static std::atomic<int> count{0};
    return count;
  }

  int Release() {
    if (state_ == nullptr) return VARNEL_OK;
    const int code = VarnelSDK_Close(state_->index);
    state_.reset();
    open().fetch_sub(1);
    return code;
  }

  static int32_t VARNEL_API OnFrame(void* pixels, uint32_t value, void* context) {
    State* state = static_cast<State*>(context);
    if (!state->ready.load(std::memory_order_acquire)) return 0;
    if (pixels == nullptr || (value & 0x0FFFFFFFu) == 0) return 0;  // no image
    FrameView view;
    static_cast<FrameLayout&>(view) = state->layout;
    view.data = static_cast<const uint8_t*>(pixels);
    view.number = value & 0x0FFFFFFFu;
    const uint32_t tag = value >> 28;
    view.region = tag == 0 ? state->region : (tag == 15 ? 0 : static_cast<int>(tag) - 1);
    if (state->callback) {
      try {
        state->callback(view);
      } catch (...) {
        state->callbackErrors.fetch_add(1);
        std::lock_guard<std::mutex> lock(state->errorMutex);
        state->lastError = std::current_exception();
      }
    }
    Waiter& waiter = state->waiter;
    if (waiter.wanted.load()) {
      try {
        std::lock_guard<std::mutex> lock(waiter.mutex);
        if (waiter.wanted.load() && !waiter.frame) {
          waiter.frame.emplace(view);
          waiter.ready.notify_all();
        }
      } catch (...) {
        // No memory for the copy: the waiter times out.
      }
    }
    return 0;
  }

  void StartWith(const StartOptions& options) {
    State& s = *state_;
    s.options = options;
    // Stopped: no callback runs.  Frames that come before the layout is known
    // (the kit applies some changes, a return to the full frame, only at Start)
    // are not handed over.
    s.ready.store(false);
    check(VarnelSDK_SetCallback(s.index, options.callback_mode, &Camera::OnFrame, &s),
          "set callback");
    check(VarnelSDK_Start(s.index, options.window, options.display ? 1 : 0, 1), "start");
    const int32_t deep = Quiet(Param::HIGH_BIT_DEPTH);
    const int32_t colour16 = Quiet(Param::HIGH_BIT_DEPTH_COLOUR);
    s.layout.format = PixelFormat::bgr8;
    if (deep == 1 && colour16 != 0) s.layout.format = PixelFormat::bgr16;
    if (deep == 1 && colour16 == 0 && options.callback_mode == 0 && options.display) {
      s.layout.format = PixelFormat::mono16;
    }
    int32_t width = 0, height = 0;
    const int code = VarnelSDK_GetSize(s.index, &width, &height);
    if (code != 0) {
      VarnelSDK_Stop(s.index);
      check(code, "image size");
    }
    s.layout.width = width;
    s.layout.height = height;
    s.region = 0;
    CamParameterRange regionRange{};
    int32_t region = 0;
    if (VarnelSDK_GetCamParameterRange(s.index, VARNEL_PARAM_REGION, &regionRange) == 0 &&
        regionRange.available != 0 &&
        VarnelSDK_GetCamParameter(s.index, VARNEL_PARAM_REGION, &region) == 0 && region > 0) {
      s.region = region - 1;
    }
    s.ready.store(true, std::memory_order_release);  // publishes the layout
  }

  // Runs a geometry change; a started camera is stopped around it.
  template <typename Call>
  void Change(Call&& call, const std::string& what) {
    const bool restart = started();
    if (restart) stop();
    const int code = call();
    if (restart) StartWith(state_->options);
    check(code, what);
  }

  void RequireProcessingPath(const char* what) const {
    if (state_->options.callback_mode == 0 && !state_->options.display) {
      throw Error(std::string(what) +
                      ": needs the processing path (callback mode 1, or display on)",
                  VARNEL_ERR_NOT_OPEN);
    }
  }

  int32_t Quiet(Param id) const {
    int32_t value = 0;
    return VarnelSDK_GetCamParameter(state_->index, static_cast<int32_t>(id), &value) == 0 ? value
                                                                                         : 0;
  }

  static Param Named(std::string_view name) {
    const std::optional<Param> id = find_param(name);
    if (!id) throw Error("no parameter named \"" + std::string(name) + "\"", VARNEL_ERR_ARGUMENT);
    return *id;
  }

  std::string Text(int32_t(VARNEL_API* read)(int32_t, char*), const char* what) const {
    char text[64] = {};  // more than any of the kit's texts needs
    check(read(state_->index, text), what);
    text[sizeof text - 1] = '\0';
    return text;
  }

  int Counter(int32_t(VARNEL_API* read)(int32_t, int32_t*), const char* what) const {
    int32_t count = 0;
    check(read(state_->index, &count), what);
    return count;
  }

  static std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
  }

  static bool Exists(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
  }

  // The frame count of an AVI file (every part's frames) and its size.
  static void ReadAviFacts(const std::string& path, int64_t* frames, int64_t* bytes) {
    *frames = 0;
    *bytes = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return;
    // The stream's length counts the frames of every RIFF part (the main
    // header counts those of the first one only).
    unsigned char header[144] = {};
    if (std::fread(header, 1, sizeof header, file) == sizeof header &&
        std::memcmp(header, "RIFF", 4) == 0 && std::memcmp(header + 100, "strh", 4) == 0) {
      *frames = static_cast<int64_t>(header[140]) | static_cast<int64_t>(header[141]) << 8 |
                static_cast<int64_t>(header[142]) << 16 | static_cast<int64_t>(header[143]) << 24;
    }
    std::fclose(file);
    // 64-bit on every build (a recording may pass 2 GiB).
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error) *bytes = static_cast<int64_t>(size);
  }

  std::unique_ptr<State> state_;
};

}  // namespace varnel
