// The properties of varnelsrc: set and read under the object lock, applied
// when the element starts; exposure and gain also at once while open.
#include <functional>
#include <string>

#include "settings.h"
#include "varnel_src_state.h"

namespace varnelgst {
namespace {

// Id 0 is reserved by GObject, so PROP_0 only fills the place. The ids tie the installed specs to
// the cases of SetProperty and GetProperty.
enum {
  PROP_0,
  PROP_CAMERA,
  PROP_EXPOSURE,
  PROP_GAIN,
  PROP_PARAMETERS,
  PROP_MODE,
  PROP_WINDOW,
  PROP_BINNING,
  PROP_TRIGGER,
  PROP_REGION,
  PROP_DROPPED_FRAMES,
  PROP_IS_LIVE,
};

// A setting that may change while the camera is open: applied at once when a
// session exists (a refusal is a warning, the stream goes on).
void ApplyLive(GstVarnelSrc* self, const std::function<bool(CameraSession&, KitError*)>& apply) {
  // Without a session, ok stays true and nothing is reported: the stored value simply waits for
  // the next Start. The setting is applied under sessionMutex so that Stop cannot close the camera
  // meanwhile, and the warning is posted after the lock is released.
  SourceState& state = StateOf(self);
  KitError error;
  bool ok = true;
  {
    std::lock_guard<std::mutex> lock(state.sessionMutex);
    if (state.session) ok = apply(*state.session, &error);
  }
  if (!ok) PostKitMessage(self, GST_MESSAGE_WARNING, error);
}

// Stores the value first and, for exposure and gain, then passes it to an open camera. A value the
// camera refuses therefore stays in the properties and is used again at the next Start.
void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  GstVarnelSrc* self = GST_VARNEL_SRC(object);
  Properties& p = StateOf(object).properties;
  // A string property may be set to null, from which std::string must not be built, so null is
  // stored as empty text.
  const auto text = [value] {
    const gchar* s = g_value_get_string(value);
    return std::string(s != nullptr ? s : "");
  };
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_CAMERA:
      p.camera = g_value_get_int(value);
      break;
    case PROP_EXPOSURE:
      p.exposure = g_value_get_double(value);
      break;
    case PROP_GAIN:
      p.gain = g_value_get_int(value);
      break;
    case PROP_PARAMETERS:
      p.parameters = text();
      break;
    case PROP_MODE:
      p.mode = g_value_get_int(value);
      break;
    case PROP_WINDOW:
      p.window = text();
      break;
    case PROP_BINNING:
      p.binning = g_value_get_int(value);
      break;
    case PROP_TRIGGER:
      p.trigger = g_value_get_int(value);
      break;
    case PROP_REGION:
      p.region = g_value_get_int(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
      break;
  }
  GST_OBJECT_UNLOCK(self);

  // Runs after the object lock is released, since ApplyLive may post a warning and posting takes
  // that lock. The number is read from the GValue again, so the shared properties are not touched
  // unlocked.
  if (id == PROP_EXPOSURE) {
    const double ms = g_value_get_double(value);
    // A negative time ends the expression at once with true: the camera is not called and no
    // warning follows. Going from 20 back to -1 thus leaves 20 ms in force on the open camera.
    ApplyLive(self, [ms](CameraSession& s, KitError* e) { return ms < 0 || s.SetExposure(ms, e); });
  } else if (id == PROP_GAIN) {
    const gint gain = g_value_get_int(value);
    ApplyLive(self, [gain](CameraSession& s, KitError* e) {
      // As with exposure, -1 leaves the gain of the open camera alone.
      return gain < 0 || s.SetParameter(GainSetting(gain), e);
    });
  }
}

// Reports the settings as stored, not what the camera uses: an exposure left at -1 reads -1 even
// while the camera runs.
void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  GstVarnelSrc* self = GST_VARNEL_SRC(object);
  SourceState& state = StateOf(object);
  const Properties& p = state.properties;
  // The count comes from the stream and not from the properties, so it is answered without the
  // object lock.
  if (id == PROP_DROPPED_FRAMES) {
    g_value_set_uint64(value, state.stream.counts().dropped);
    return;
  }
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_CAMERA:
      g_value_set_int(value, p.camera);
      break;
    case PROP_EXPOSURE:
      g_value_set_double(value, p.exposure);
      break;
    case PROP_GAIN:
      g_value_set_int(value, p.gain);
      break;
    case PROP_PARAMETERS:
      // The GValue makes its own copy of the text while the lock is held, so a later SetProperty
      // cannot change what the caller reads.
      g_value_set_string(value, p.parameters.c_str());
      break;
    case PROP_MODE:
      g_value_set_int(value, p.mode);
      break;
    case PROP_WINDOW:
      g_value_set_string(value, p.window.c_str());
      break;
    case PROP_BINNING:
      g_value_set_int(value, p.binning);
      break;
    case PROP_TRIGGER:
      g_value_set_int(value, p.trigger);
      break;
    case PROP_REGION:
      g_value_set_int(value, p.region);
      break;
    case PROP_IS_LIVE:
      g_value_set_boolean(value, TRUE);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
      break;
  }
  GST_OBJECT_UNLOCK(self);
}

// The cast is needed because combining C enum values with | yields an integer in C++. The
// static-strings flag means GObject keeps the pointers, so names and descriptions must be literals
// or live as long.
GParamFlags Flags(GParamFlags extra) {
  return static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | extra);
}

}  // namespace

// The accessors are set first because GObject refuses to install a readable or writable property
// on a class that lacks them.
void InstallProperties(GObjectClass* object_class) {
  object_class->set_property = SetProperty;
  object_class->get_property = GetProperty;

  // These flags only tell applications when a change takes effect. SetProperty accepts the value
  // in any state, and Start picks it up the next time it runs.
  const GParamFlags atStart = Flags(static_cast<GParamFlags>(GST_PARAM_MUTABLE_READY));
  const GParamFlags live = Flags(static_cast<GParamFlags>(GST_PARAM_MUTABLE_PLAYING));
  // The spec allows any integer, so an index such as 12 is stored here and goes on to
  // CameraSession::Open.
  g_object_class_install_property(
      object_class, PROP_CAMERA,
      g_param_spec_int("camera", "Camera", "Camera index (0-9)", G_MININT, G_MAXINT, 0, atStart));
  // The lower bound lets values between -1 and 0 through; SetProperty treats them like -1 on an
  // open camera.
  g_object_class_install_property(
      object_class, PROP_EXPOSURE,
      g_param_spec_double("exposure", "Exposure",
                          "Exposure time in milliseconds (-1: as the camera is); may change "
                          "while playing",
                          -1.0, G_MAXDOUBLE, -1.0, live));
  // There is no upper limit here because the range of parameter 12 depends on the camera model.
  g_object_class_install_property(
      object_class, PROP_GAIN,
      g_param_spec_int("gain", "Gain",
                       "Gain, camera parameter 12 (-1: as the camera is); may change while "
                       "playing",
                       -1, G_MAXINT, -1, live));
  // Kept as plain text and parsed in Start, so a mistake shows when the element starts and not
  // when the property is set.
  g_object_class_install_property(
      object_class, PROP_PARAMETERS,
      g_param_spec_string("parameters", "Parameters",
                          "Camera parameters set at start, NAME=VALUE,... in order; NAME is an "
                          "id or its name in VarnelSDK.h without VARNEL_PARAM_ (pixel_clock, "
                          "device_13), auto-NAME its automatic control mode",
                          "", atStart));
  g_object_class_install_property(
      object_class, PROP_MODE,
      g_param_spec_int("mode", "Sensor mode", "Sensor mode (-1: as the camera is)", -1, G_MAXINT,
                       -1, atStart));
  // For example, 640x480+16+8 is 640 wide and 480 high, starting at column 16 and row 8; like the
  // parameters, it is parsed in Start.
  g_object_class_install_property(
      object_class, PROP_WINDOW,
      g_param_spec_string("window", "Window",
                          "Window of the sensor, WxH+X+Y (empty: the full frame)", "", atStart));
  g_object_class_install_property(
      object_class, PROP_BINNING,
      g_param_spec_int("binning", "Binning",
                       "Binning: 0 none, 1 halve, 2 quarter (-1: as the camera is)", -1, G_MAXINT,
                       -1, atStart));
  g_object_class_install_property(
      object_class, PROP_TRIGGER,
      g_param_spec_int("trigger", "Trigger mode",
                       "Trigger mode, 3 free running (-1: as the camera is)", -1, G_MAXINT, -1,
                       atStart));
  g_object_class_install_property(
      object_class, PROP_REGION,
      g_param_spec_int("region", "Region",
                       "Region number streamed on multi-region models; the window applies to it "
                       "(-1: as the camera is)",
                       -1, G_MAXINT, -1, atStart));
  // Without the writable flag, GObject turns down a write before it reaches SetProperty.
  g_object_class_install_property(
      object_class, PROP_DROPPED_FRAMES,
      g_param_spec_uint64("dropped-frames", "Dropped frames",
                          "Frames lost since the start: no free buffer, or missing frame numbers",
                          0, G_MAXUINT64, 0,
                          static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  // The default, the constant in GetProperty and the live setting in gst_varnel_src_init have to
  // agree.
  g_object_class_install_property(
      object_class, PROP_IS_LIVE,
      g_param_spec_boolean("is-live", "Is live", "Always: a camera is a live source", TRUE,
                           static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
}

}  // namespace varnelgst
