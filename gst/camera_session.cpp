/*
 * Opens one camera through the C interface, applies the caller's settings, works out the frame
 * layout, size and rates, and then passes frames to a sink. Open must succeed first: it runs Apply
 * and then ReadFormat, whose layout decides which registration sequence Start uses. Deliver runs
 * as the library's callback and shares the sink, the image size and a few atomic flags with Start
 * and Stop. Start leaves delivering_ false, so frames are dropped until that flag is set.
 */
#include "camera_session.h"

#include <algorithm>
#include <cstdio>

namespace varnelgst {
namespace {

// The top four bits of a frame value are not part of the number: 0x10000005 gives frame 5.
constexpr uint32_t kFrameNumberMask = 0x0FFFFFFFu;
// Available on colour models only.
constexpr int32_t kColourParameter = VARNEL_PARAM_DEVICE_9;
// GetFrateList writes a count and up to 16 rates; room to spare for a library
// that writes more.
constexpr int kFrameRateSlots = 64;
constexpr int kFrameRatesUsed = 16;

// Text beyond 255 characters is cut off, so a long parameter name shortens the message but cannot
// overrun the buffer.
std::string Format(const char* format, auto... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

// An empty function name leaves out the bracketed part with the call, code and status text. The
// name must not be null, since it is dereferenced and copied.
KitError Refusal(ErrorKind kind, const char* function, int32_t code, std::string what) {
  KitError error;
  error.kind = kind;
  error.function = function;
  error.code = code;
  error.message = what;
  if (*function != '\0') {
    error.message += " (" + std::string(function) + ": " + std::to_string(code) + ", " +
                     varnel_status_text(code) + ")";
  }
  return error;
}

}  // namespace

// On failure the result is null and *error is filled in, so error must point to an object. On
// success the caller owns the session, and with it the open camera.
std::unique_ptr<CameraSession> CameraSession::Open(const CameraSettings& settings,
                                                   KitError* error) {
  const int32_t camera = settings.camera;
  // No library call has been made yet, so the error carries an empty function name.
  if (camera < 0 || camera >= VARNEL_MAX_CAMERAS) {
    error->kind = ErrorKind::kNotFound;
    error->function.clear();
    error->code = VARNEL_ERR_ARGUMENT;
    error->message = Format("Camera index %d is outside 0-%d", camera, VARNEL_MAX_CAMERAS - 1);
    return nullptr;
  }
  const int32_t count = VarnelSDK_Init();
  // Only a negative count ends here. With zero cameras the open is still tried, and its code goes
  // into the error.
  if (count < 0) {
    *error = Refusal(ErrorKind::kNotFound, "VarnelSDK_Init", count,
                     "The camera library (QEL_USB_CMO) cannot be loaded");
    return nullptr;
  }
  const int32_t opened = VarnelSDK_Open(camera);
  if (opened != VARNEL_OK) {
    // With a count of 1, a failure on camera 2 is reported as not found, but one on camera 0 as an
    // open error, because that index does exist.
    if (opened == VARNEL_ERR_BUSY) {
      *error = Refusal(ErrorKind::kBusy, "VarnelSDK_Open", opened,
                       Format("Camera %d is already open", camera));
    } else {
      *error = Refusal(camera >= count ? ErrorKind::kNotFound : ErrorKind::kOpen, "VarnelSDK_Open",
                       opened,
                       Format("Camera %d cannot be opened: the kit finds %d camera%s", camera,
                              count, count == 1 ? "" : "s"));
    }
    return nullptr;
  }
  // From here the session owns the open camera: if a later step fails, its destructor closes it.
  std::unique_ptr<CameraSession> session(new CameraSession(camera));
  if (!session->Apply(settings, error) || !session->ReadFormat(error)) return nullptr;
  return session;
}

CameraSession::~CameraSession() {
  Stop();
  VarnelSDK_Close(camera_);
}

// Changes only the camera's selection, not region_, so Start can select region 1 for a moment and
// still know which region to return to.
bool CameraSession::SelectRegion(int32_t region, KitError* error) {
  const int32_t result = VarnelSDK_SetCamParameter(camera_, VARNEL_PARAM_REGION, region);
  if (result == VARNEL_OK) return true;
  *error = Refusal(ErrorKind::kSettings, "VarnelSDK_SetCamParameter", result,
                   Format("Region %d refused", region));
  return false;
}

// A negative number means "leave as it is". The first refusal ends the method, and settings
// already accepted stay in the camera.
bool CameraSession::Apply(const CameraSettings& s, KitError* error) {
  const int32_t camera = camera_;
  int32_t result = VARNEL_OK;
  if (s.region >= 0) {
    if (!SelectRegion(s.region, error)) return false;
    region_ = s.region;
  }
  if (s.mode >= 0 && (result = VarnelSDK_SetMode(camera, s.mode)) != VARNEL_OK) {
    *error = Refusal(ErrorKind::kSettings, "VarnelSDK_SetMode", result,
                     Format("Sensor mode %d refused", s.mode));
    return false;
  }
  if (s.hasWindow) {
    const ResolutionRecord record{1, s.window.width, s.window.height, s.window.x, s.window.y};
    if ((result = VarnelSDK_SetResolution(camera, &record)) != VARNEL_OK) {
      *error = Refusal(ErrorKind::kSettings, "VarnelSDK_SetResolution", result,
                       Format("Window %dx%d+%d+%d refused", s.window.width, s.window.height,
                              s.window.x, s.window.y));
      return false;
    }
  }
  if (s.binning >= 0 && (result = VarnelSDK_SetBinSkip(camera, s.binning, 0)) != VARNEL_OK) {
    *error = Refusal(ErrorKind::kSettings, "VarnelSDK_SetBinSkip", result,
                     Format("Binning %d refused", s.binning));
    return false;
  }
  if (s.trigger >= 0 && (result = VarnelSDK_SetTrigger(camera, s.trigger)) != VARNEL_OK) {
    *error = Refusal(ErrorKind::kSettings, "VarnelSDK_SetTrigger", result,
                     Format("Trigger mode %d refused", s.trigger));
    return false;
  }
  for (const ParameterSetting& parameter : s.parameters) {
    if (!SetParameter(parameter, error)) return false;
  }
  // Zero counts as a request and is sent to the camera. Exposure and gain follow the parameter
  // list, so they have the last word over an entry for the same setting.
  if (s.exposureMs >= 0.0 && !SetExposure(s.exposureMs, error)) return false;
  if (s.gain >= 0 && !SetParameter(GainSetting(s.gain), error)) return false;
  return true;
}

bool CameraSession::SetExposure(double milliseconds, KitError* error) {
  const int32_t result = VarnelSDK_SetExposure(camera_, static_cast<float>(milliseconds));
  if (result == VARNEL_OK) return true;
  std::string what = Format("Exposure %g ms refused", milliseconds);
  ExposureRange range{};
  // The range query's own status is not kept, so the error still carries the code of the refused
  // exposure.
  if (VarnelSDK_GetExposureRange(camera_, &range) == VARNEL_OK) {
    what += Format(": the camera takes %g to %g ms", range.minimum, range.maximum);
  }
  *error = Refusal(ErrorKind::kSettings, "VarnelSDK_SetExposure", result, what);
  return false;
}

bool CameraSession::SetParameter(const ParameterSetting& p, KitError* error) {
  const char* function = p.automatic ? "VarnelSDK_SetParamAuto" : "VarnelSDK_SetCamParameter";
  const int32_t result = p.automatic ? VarnelSDK_SetParamAuto(camera_, p.id, p.value)
                                     : VarnelSDK_SetCamParameter(camera_, p.id, p.value);
  if (result == VARNEL_OK) return true;
  std::string what = Format("Parameter %s = %d refused", p.name.c_str(), p.value);
  CamParameterRange range{};
  // The range is added for manual values only; a refused automatic setting is reported without it.
  if (!p.automatic && VarnelSDK_GetCamParameterRange(camera_, p.id, &range) == VARNEL_OK) {
    what += Format(": the camera takes %d to %d", range.minimum, range.maximum);
  }
  *error = Refusal(ErrorKind::kSettings, function, result, what);
  return false;
}

bool CameraSession::ReadFormat(KitError* error) {
  CamParameterRange colour{};
  int32_t result = VarnelSDK_GetCamParameterRange(camera_, kColourParameter, &colour);
  int32_t high = 0;
  int32_t highColour = 0;
  if (result == VARNEL_OK)
    result = VarnelSDK_GetCamParameter(camera_, VARNEL_PARAM_HIGH_BIT_DEPTH, &high);
  // The colour depth is read only when high bit depth is 1; otherwise highColour stays 0 for
  // LayoutFor.
  if (result == VARNEL_OK && high == 1) {
    result = VarnelSDK_GetCamParameter(camera_, VARNEL_PARAM_HIGH_BIT_DEPTH_COLOUR, &highColour);
  }
  if (result != VARNEL_OK) {
    *error = Refusal(ErrorKind::kFailed, "VarnelSDK_GetCamParameter", result,
                     "The frame format cannot be read");
    return false;
  }
  layout_ = LayoutFor(colour.available != 0, high, highColour);

  result = VarnelSDK_GetSize(camera_, &width_, &height_);
  // A successful call that yields a zero width or height is a failure too.
  if (result != VARNEL_OK || width_ <= 0 || height_ <= 0) {
    *error = Refusal(ErrorKind::kSettings, "VarnelSDK_GetSize", result,
                     "The selected region has no image size (set a window)");
    return false;
  }

  int32_t count = 0;
  int32_t rates[kFrameRateSlots] = {};
  // The rates are optional: if the call fails, the list stays empty and the session still opens.
  if (VarnelSDK_GetFrateList(camera_, &count, rates) == VARNEL_OK) {
    // A reported count of 20 reads 16 entries, and a count of zero or less reads none.
    for (int i = 0; i < std::min(count, kFrameRatesUsed); ++i) {
      if (rates[i] > 0) frameRates_.push_back(rates[i]);
    }
  }
  return true;
}

bool CameraSession::Register(int32_t mode, bool deliver, KitError* error) {
  // The library gets this session's address as the context, so the session must outlive the
  // registration.
  const int32_t result =
      VarnelSDK_SetCallback(camera_, mode, deliver ? Deliver : nullptr, deliver ? this : nullptr);
  if (result == VARNEL_OK) return true;
  *error = Refusal(ErrorKind::kFailed, "VarnelSDK_SetCallback", result,
                   "The frame callback cannot be registered");
  return false;
}

// The callback mode is stored through region 1's slot only, so on a region
// above 1 the mode is set with region 1 selected and the callback with the
// region itself.
//
// Raw 16-bit monochrome frames reach only a mode-0 callback of a camera
// started with its processing path: the camera is started in mode 1 without a
// callback, then switched to mode 0 (still without one), then given the
// callback.  A delivery that read mode 1 just before the switch could still
// find the callback; its frame number is no later than the first one seen, so
// that frame number is not passed on.
bool CameraSession::Start(FrameSink* sink, KitError* error) {
  // A second call while running changes nothing, and the first sink stays in use.
  if (started_) return true;
  const bool raw = layout_ == Layout::kMono16;
  const bool otherRegion = region_ > 1;
  // The sink and flags are set before any registration, because Deliver may run on the library's
  // thread as soon as the camera starts.
  sink_ = sink;
  delivering_.store(false);
  skipFirst_.store(raw);
  firstSeen_.store(0);
  // Selects the session's region again and ignores the result, so *error keeps the original
  // failure.
  const auto fail = [&] {
    if (otherRegion) VarnelSDK_SetCamParameter(camera_, VARNEL_PARAM_REGION, region_);
    return false;
  };
  if (otherRegion && !SelectRegion(1, error)) return fail();
  // For region 2 without raw frames the order is: select 1, mode 0 without callback, select 2,
  // mode 0 with callback, start. Regions 0 and 1 need just one registration.
  if (!Register(raw ? 1 : 0, !raw && !otherRegion, error)) return fail();
  if (!raw && otherRegion && (!SelectRegion(region_, error) || !Register(0, true, error))) {
    return fail();
  }
  const int32_t result = VarnelSDK_Start(camera_, nullptr, 0, 1);
  if (result != VARNEL_OK) {
    *error = Refusal(result == VARNEL_ERR_BUSY ? ErrorKind::kBusy : ErrorKind::kFailed,
                     "VarnelSDK_Start", result, Format("Camera %d cannot be started", camera_));
    return fail();
  }
  // Set before the raw switch, since Stop calls the library only when this is true.
  started_ = true;
  if (raw && (!Register(0, false, error) || (otherRegion && !SelectRegion(region_, error)) ||
              !Register(0, true, error))) {
    Stop();
    return false;
  }
  // Deliver hands these members to the sink with each frame, so they are read again before
  // delivery is enabled.
  const int32_t sized = VarnelSDK_GetSize(camera_, &width_, &height_);
  if (sized != VARNEL_OK || width_ <= 0 || height_ <= 0) {
    Stop();
    *error = Refusal(ErrorKind::kFailed, "VarnelSDK_GetSize", sized,
                     "The image size cannot be read after the start");
    return false;
  }
  return true;
}

// May be called repeatedly. The flag is cleared last, so frames can still reach the sink while
// VarnelSDK_Stop runs.
void CameraSession::Stop() {
  if (started_) VarnelSDK_Stop(camera_);
  started_ = false;
  delivering_.store(false);
}

int32_t VARNEL_API CameraSession::Deliver(void* pixels, uint32_t frameValue, void* context) {
  auto* session = static_cast<CameraSession*>(context);
  const uint32_t number = frameValue & kFrameNumberMask;
  if (number == 0 || pixels == nullptr || !session->delivering_.load()) return 0;
  // If the first number seen is 7, it is stored and the frame dropped. Frame 8 then finds 7
  // stored, ends the skipping and is delivered; a late 7 before that is dropped as well.
  if (session->skipFirst_.load()) {
    uint32_t first = 0;
    session->firstSeen_.compare_exchange_strong(first, number);
    if (first == 0) first = number;
    if (number <= first) return 0;
    session->skipFirst_.store(false);
  }
  // The pixels are passed on without a copy.
  session->sink_->OnFrame(static_cast<const uint8_t*>(pixels), number, session->width_,
                          session->height_);
  return 0;
}

}  // namespace varnelgst
