// One camera opened through the kit's C interface for the element: settings
// applied in a fixed order, the frame format, start and stop.  Frames reach a
// FrameSink inside the kit's callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "frame_layout.h"
#include "settings.h"

namespace varnelgst {

struct CameraSettings {
  int32_t camera = 0;
  int32_t region = -1;  // below 0: leave as the camera is (here and below)
  int32_t mode = -1;
  bool hasWindow = false;
  Window window;
  int32_t binning = -1;
  int32_t trigger = -1;
  std::vector<ParameterSetting> parameters;
  double exposureMs = -1.0;
  int32_t gain = -1;
};

enum class ErrorKind { kNotFound, kBusy, kSettings, kOpen, kFailed };

// A refusal of the kit: which export, its code and a sentence for the user.
struct KitError {
  ErrorKind kind = ErrorKind::kFailed;
  std::string function;  // empty when no export was called
  int32_t code = 0;
  std::string message;
};

// The gain property: parameter 12, whose automatic control is the automatic
// gain (not on the models without one).
inline ParameterSetting GainSetting(int32_t value) {
  return {"gain", VARNEL_PARAM_DEVICE_12, false, value};
}

// Called on the kit's delivery thread with each frame that carries an image:
// width x height pixels of the session's layout, valid during the call only.
class FrameSink {
 public:
  virtual void OnFrame(const uint8_t* pixels, uint32_t frameNumber, int32_t width,
                       int32_t height) = 0;

 protected:
  ~FrameSink() = default;
};

class CameraSession {
 public:
  // Init, Open, then region, mode, window, binning, trigger, parameters,
  // exposure and gain, then the frame format and size.  Null with *error on
  // the first refusal (the camera is closed again).
  static std::unique_ptr<CameraSession> Open(const CameraSettings& settings, KitError* error);
  ~CameraSession();  // stops and closes
  CameraSession(const CameraSession&) = delete;
  CameraSession& operator=(const CameraSession&) = delete;

  int32_t camera() const { return camera_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  Layout layout() const { return layout_; }
  const std::vector<int32_t>& frameRates() const { return frameRates_; }

  // Registers the callback and starts acquisition; false with *error when the
  // kit refuses (nothing left started).  Afterwards width() and height() are
  // the kit's size of the frames, which may differ from the one before the
  // start (region 1 of an independent-region model is sized by the start).
  // Frames reach the sink from EnableDelivery until Stop.
  bool Start(FrameSink* sink, KitError* error);
  void EnableDelivery() { delivering_.store(true); }
  // Synchronous: no frame reaches the sink once it returns.
  void Stop();

  bool SetExposure(double milliseconds, KitError* error);
  bool SetParameter(const ParameterSetting& setting, KitError* error);

 private:
  explicit CameraSession(int32_t camera) : camera_(camera) {}
  bool Apply(const CameraSettings& settings, KitError* error);
  bool ReadFormat(KitError* error);
  bool Register(int32_t mode, bool deliver, KitError* error);
  bool SelectRegion(int32_t region, KitError* error);
  static int32_t VARNEL_API Deliver(void* pixels, uint32_t frameValue, void* context);

  const int32_t camera_;
  int32_t region_ = -1;
  int32_t width_ = 0;
  int32_t height_ = 0;
  Layout layout_ = Layout::kBgr8;
  std::vector<int32_t> frameRates_;
  bool started_ = false;
  FrameSink* sink_ = nullptr;
  std::atomic<bool> delivering_{false};
  // Raw 16-bit frames: the first frame number seen after the start is not
  // passed on (see Start); cleared by the first frame past it.
  std::atomic<bool> skipFirst_{false};
  std::atomic<uint32_t> firstSeen_{0};
};

}  // namespace varnelgst
