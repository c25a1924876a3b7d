/*
 * Opens one camera when the element starts and pushes its frames downstream as a live source.
 * Start copies the properties and opens a CameraSession. Negotiation then goes through GetCaps,
 * SetCaps and DecideAllocation, which give the FrameStream its layout and buffer pool. The camera
 * itself runs only from the first Create on, and after that each Create pops one frame from the
 * stream. The object lock guards the properties and sessionMutex guards the session; neither is
 * held while a message is posted or caps are negotiated.
 */
#include "varnel_src.h"

#include <gst/video/video.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "settings.h"
#include "varnel_src_state.h"

GST_DEBUG_CATEGORY_STATIC(varnel_src_debug);
#define GST_CAT_DEFAULT varnel_src_debug

namespace {

using varnelgst::CameraSession;
using varnelgst::CameraSettings;
using varnelgst::ErrorKind;
using varnelgst::FrameStream;
using varnelgst::KitError;
using varnelgst::Properties;
using varnelgst::SourceState;
using varnelgst::StateOf;

// Pool buffers beyond downstream's minimum: one being filled in the callback,
// queued frames, and one spare.
constexpr guint kOwnBuffers = 4;

// Lists the formats the element can offer before a camera is open; once a session exists, GetCaps
// narrows this to one format and one size.
GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("{ BGR, GRAY8, GRAY16_LE }")));

}  // namespace

// Stays outside the anonymous namespace because the header declares gst_varnel_src_get_type at
// global scope. The macro also defines gst_varnel_src_parent_class, through which the overrides
// below chain up.
G_DEFINE_TYPE(GstVarnelSrc, gst_varnel_src, GST_TYPE_PUSH_SRC)

namespace {

// The switch has no default, so a compiler can warn when an ErrorKind is added without a case;
// kFailed and unlisted values reach the general code at the end.
gint ResourceCode(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::kNotFound:
      return GST_RESOURCE_ERROR_NOT_FOUND;
    case ErrorKind::kBusy:
      return GST_RESOURCE_ERROR_BUSY;
    case ErrorKind::kSettings:
      return GST_RESOURCE_ERROR_SETTINGS;
    case ErrorKind::kOpen:
      return GST_RESOURCE_ERROR_OPEN_READ;
    case ErrorKind::kFailed:
      break;
  }
  return GST_RESOURCE_ERROR_FAILED;
}

}  // namespace

namespace varnelgst {

// The reference holds for the whole life of the element: state is created in gst_varnel_src_init
// and deleted in Finalize.
SourceState& StateOf(gpointer object) { return *GST_VARNEL_SRC(object)->state; }

// The message call takes ownership of the text, the debug string and the details, so both strings
// are fresh copies and nothing is freed here. A function "VarnelSDK_Open" with code 16 gives the
// debug text "VarnelSDK_Open answered 16"; without a function name there is no debug text.
void PostKitMessage(GstVarnelSrc* self, GstMessageType type, const KitError& error) {
  GstStructure* details =
      gst_structure_new("details", "varnel-function", G_TYPE_STRING, error.function.c_str(),
                        "varnel-code", G_TYPE_INT, error.code, nullptr);
  gchar* debug = error.function.empty()
                     ? nullptr
                     : g_strdup_printf("%s answered %d", error.function.c_str(), error.code);
  gst_element_message_full_with_details(GST_ELEMENT(self), type, GST_RESOURCE_ERROR,
                                        ResourceCode(error.kind), g_strdup(error.message.c_str()),
                                        debug, __FILE__, GST_FUNCTION, __LINE__, details);
}

}  // namespace varnelgst

namespace {

// The text passes through "%s" because it can quote what the user typed, and a percent sign in it
// must not be read as a format directive.
void PostSettingsError(GstVarnelSrc* self, const std::string& text) {
  GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("%s", text.c_str()), (nullptr));
}

// The state goes first, since the parent's finalize ends the life of the instance that holds the
// pointer.
void Finalize(GObject* object) {
  delete GST_VARNEL_SRC(object)->state;
  G_OBJECT_CLASS(gst_varnel_src_parent_class)->finalize(object);
}

// Copies the properties under the object lock and does everything else after releasing it: posting
// a message takes that same lock, which is not recursive, and opening a camera may be slow.
gboolean Start(GstBaseSrc* base) {
  GstVarnelSrc* self = GST_VARNEL_SRC(base);
  SourceState& state = StateOf(base);
  CameraSettings settings;
  std::string window;
  std::string parameters;
  GST_OBJECT_LOCK(self);
  const Properties& p = state.properties;
  settings.camera = p.camera;
  settings.region = p.region;
  settings.mode = p.mode;
  settings.binning = p.binning;
  settings.trigger = p.trigger;
  settings.exposureMs = p.exposure;
  settings.gain = p.gain;
  window = p.window;
  parameters = p.parameters;
  GST_OBJECT_UNLOCK(self);

  std::string problem;
  // Both texts are parsed before the camera is opened, so a malformed one fails without a session
  // being made.
  if (!window.empty()) {
    if (!varnelgst::ParseWindow(window, &settings.window, &problem)) {
      PostSettingsError(self, problem);
      return FALSE;
    }
    settings.hasWindow = true;
  }
  if (!varnelgst::ParseParameters(parameters, &settings.parameters, &problem)) {
    PostSettingsError(self, problem);
    return FALSE;
  }

  // Messages are posted without the session's lock: a bus sync handler may
  // query the element.
  KitError error;
  std::unique_ptr<CameraSession> session = CameraSession::Open(settings, &error);
  if (!session) {
    varnelgst::PostKitMessage(self, GST_MESSAGE_ERROR, error);
    return FALSE;
  }
  GST_INFO_OBJECT(self, "camera %d open: %dx%d %s", settings.camera, session->width(),
                  session->height(),
                  gst_video_format_to_string(varnelgst::FormatOf(session->layout())));
  // The lock covers only the hand-over of the finished session. The streaming thread does not run
  // yet, so its own fields can be reset here; with started false, the next Create starts the
  // camera.
  std::lock_guard<std::mutex> lock(state.sessionMutex);
  state.session = std::move(session);
  state.started = false;
  state.postedDrops = 0;
  return TRUE;
}

gboolean Stop(GstBaseSrc* base) {
  SourceState& state = StateOf(base);
  std::lock_guard<std::mutex> lock(state.sessionMutex);
  state.session.reset();  // stops and closes: no callback runs after this
  state.started = false;
  // Cleared after the session is gone; in the other order a late callback could still put a frame
  // into the emptied stream.
  state.stream.Clear();
  return TRUE;
}

// The caller holds sessionMutex, as the session could otherwise be closed during the reads, and
// owns the returned caps.
GstCaps* SessionCaps(const CameraSession& session) {
  GstCaps* caps = gst_caps_new_simple(
      "video/x-raw", "format", G_TYPE_STRING,
      gst_video_format_to_string(varnelgst::FormatOf(session.layout())), "width", G_TYPE_INT,
      session.width(), "height", G_TYPE_INT, session.height(), "framerate", GST_TYPE_FRACTION, 0, 1,
      "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
  // The kit has no export that sets or reports the present rate: the caps
  // say "variable", bounded by the fastest rate of the camera's list.
  const std::vector<int32_t>& rates = session.frameRates();
  // An empty list has no largest element to dereference, so the field is left out then. Rates of
  // 15, 60 and 30 give max-framerate 60/1.
  if (!rates.empty()) {
    gst_caps_set_simple(caps, "max-framerate", GST_TYPE_FRACTION,
                        *std::max_element(rates.begin(), rates.end()), 1, nullptr);
  }
  return caps;
}

// Without a session the answer is the pad template; with one it is exactly what the camera
// delivers.
GstCaps* GetCaps(GstBaseSrc* base, GstCaps* filter) {
  SourceState& state = StateOf(base);
  GstCaps* caps = nullptr;
  {
    std::lock_guard<std::mutex> lock(state.sessionMutex);
    if (state.session) caps = SessionCaps(*state.session);
  }
  if (caps == nullptr) caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
  if (filter != nullptr) {
    // The filter comes first so that its order of preference is kept. The intersection is a new
    // object, so the earlier caps are released here, while the filter stays the caller's.
    GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = both;
  }
  return caps;
}

// Accepts only the session's present format, width and height, so the stream is never configured
// for a picture the camera does not deliver. The frame rate is not compared.
gboolean SetCaps(GstBaseSrc* base, GstCaps* caps) {
  SourceState& state = StateOf(base);
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, caps)) return FALSE;
  std::lock_guard<std::mutex> lock(state.sessionMutex);
  if (!state.session) return FALSE;
  const CameraSession& session = *state.session;
  if (GST_VIDEO_INFO_FORMAT(&info) != varnelgst::FormatOf(session.layout()) ||
      GST_VIDEO_INFO_WIDTH(&info) != session.width() ||
      GST_VIDEO_INFO_HEIGHT(&info) != session.height()) {
    GST_WARNING_OBJECT(base, "caps %" GST_PTR_FORMAT " do not fit the camera", caps);
    return FALSE;
  }
  state.stream.Configure(session.layout(), info);
  return TRUE;
}

// Sets a pool to `count` buffers of `size` bytes exactly; false when it refuses.
bool ConfigurePool(GstBufferPool* pool, GstCaps* caps, guint size, guint count, bool videoMeta) {
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, size, count, count);
  if (videoMeta) gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
  // The pool takes ownership of config even when it refuses, so it must not be used or freed after
  // this call.
  if (gst_buffer_pool_set_config(pool, config)) return true;
  // A pool that adjusted the values answers with its own proposal.
  config = gst_buffer_pool_get_config(pool);
  // The pool's proposal is tried only if it passes validation; otherwise this copy is still ours
  // and has to be freed.
  if (!gst_buffer_pool_config_validate_params(config, caps, size, count, count)) {
    gst_structure_free(config);
    return false;
  }
  return gst_buffer_pool_set_config(pool, config);
}

// Downstream's pool when it can hold downstream's minimum plus our own frames,
// else a video pool of our own; a fixed number of buffers, allocated once.
gboolean DecideAllocation(GstBaseSrc* base, GstQuery* query) {
  // The caps are borrowed from the query and are not released here.
  GstCaps* caps = nullptr;
  gst_query_parse_allocation(query, &caps, nullptr);
  GstVideoInfo info;
  if (caps == nullptr || !gst_video_info_from_caps(&info, caps)) return FALSE;

  GstBufferPool* pool = nullptr;
  guint size = 0, min = 0, max = 0;
  const bool update = gst_query_get_n_allocation_pools(query) > 0;
  if (update) gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
  // With a downstream minimum of 2 this gives 6 buffers, so a pool limited to 5 is turned down
  // below, while a maximum of 0 means no limit. Without a downstream pool min stays 0 and the
  // count is 4.
  const guint count = min + kOwnBuffers;
  // Never below one whole frame: 640x480 BGR needs 640 * 3 * 480 = 921600 bytes, whatever smaller
  // size downstream named.
  size = std::max<guint>(size, GST_VIDEO_INFO_SIZE(&info));
  const bool videoMeta = gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
  if (pool != nullptr &&
      ((max != 0 && max < count) || !ConfigurePool(pool, caps, size, count, videoMeta))) {
    gst_object_unref(pool);
    pool = nullptr;
  }
  if (pool == nullptr) {
    // Drops any larger size downstream asked for, which belonged to the pool that was just given
    // up.
    size = GST_VIDEO_INFO_SIZE(&info);
    pool = gst_video_buffer_pool_new();
    if (!ConfigurePool(pool, caps, size, count, videoMeta)) {
      gst_object_unref(pool);
      GST_ELEMENT_ERROR(base, RESOURCE, NO_SPACE_LEFT, ("No buffer pool of %u frames", count),
                        (nullptr));
      return FALSE;
    }
  }
  if (update) {
    gst_query_set_nth_allocation_pool(query, 0, pool, size, count, count);
  } else {
    gst_query_add_allocation_pool(query, pool, size, count, count);
  }
  // The query holds its own reference by now, so ours is released.
  gst_object_unref(pool);
  if (!GST_BASE_SRC_CLASS(gst_varnel_src_parent_class)->decide_allocation(base, query)) {
    return FALSE;
  }
  // The base class activates the query's first pool once this returns.
  GstBufferPool* chosen = nullptr;
  // Read back from the query because the parent's decide_allocation may have changed the entry;
  // the stream must draw from the same pool that the base class activates.
  if (gst_query_get_n_allocation_pools(query) > 0) {
    gst_query_parse_nth_allocation_pool(query, 0, &chosen, nullptr, nullptr, nullptr);
  }
  if (chosen == nullptr) return FALSE;
  StateOf(base).stream.SetPool(chosen);
  return TRUE;
}

gboolean Query(GstBaseSrc* base, GstQuery* query) {
  if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY) {
    return GST_BASE_SRC_CLASS(gst_varnel_src_parent_class)->query(base, query);
  }
  // Frames are stamped on arrival; downstream gets a frame period of the
  // camera's fastest rate to take them.
  SourceState& state = StateOf(base);
  GstClockTime latency = 0;
  {
    std::lock_guard<std::mutex> lock(state.sessionMutex);
    if (state.session && !state.session->frameRates().empty()) {
      const std::vector<int32_t>& rates = state.session->frameRates();
      // A fastest rate of 50 gives 1000000000 / 50 = 20000000 ns, or 20 ms. Without a session or a
      // rate list the latency stays 0.
      latency = GST_SECOND / *std::max_element(rates.begin(), rates.end());
    }
  }
  gst_query_set_latency(query, TRUE, latency, GST_CLOCK_TIME_NONE);
  return TRUE;
}

// Called from another thread to get a waiting Create to return; the flag stays set until
// UnlockStop clears it.
gboolean Unlock(GstBaseSrc* base) {
  StateOf(base).stream.SetFlushing(true);
  return TRUE;
}

gboolean UnlockStop(GstBaseSrc* base) {
  StateOf(base).stream.SetFlushing(false);
  return TRUE;
}

// A QoS message whenever frames were lost since the last one.
void PostDrops(GstVarnelSrc* self) {
  SourceState& state = StateOf(self);
  // One copy serves both the comparison and the message, so the totals agree even if frames are
  // lost meanwhile.
  const FrameStream::Counts counts = state.stream.counts();
  // Totals are compared, not differences: with 3 posted and 5 counted, one message goes out that
  // reports 5.
  if (counts.dropped == state.postedDrops) return;
  state.postedDrops = counts.dropped;
  GST_DEBUG_OBJECT(self, "%" G_GUINT64_FORMAT " frames dropped so far", counts.dropped);
  GstMessage* message = gst_message_new_qos(GST_OBJECT(self), TRUE, counts.lastDrop,
                                            counts.lastDrop, counts.lastDrop, GST_CLOCK_TIME_NONE);
  // Jitter 0, proportion 1.0 and quality 1000000 are the neutral values; the news is in the stats
  // below.
  gst_message_set_qos_values(message, 0, 1.0, 1000000);
  gst_message_set_qos_stats(message, GST_FORMAT_BUFFERS, counts.handedOut, counts.dropped);
  gst_element_post_message(GST_ELEMENT(self), message);
}

// The first call starts the camera; caps made before the start are made again
// when the start changed the image size, before any frame is taken.
bool StartCamera(GstVarnelSrc* self) {
  SourceState& state = StateOf(self);
  KitError error;
  bool ok = false;
  bool resized = false;
  {
    std::lock_guard<std::mutex> lock(state.sessionMutex);
    if (!state.session) return false;
    // The size is noted before the start because starting can change it, and the existing caps
    // were made from the old one.
    const int32_t width = state.session->width();
    const int32_t height = state.session->height();
    ok = state.session->Start(&state.stream, &error);
    resized = width != state.session->width() || height != state.session->height();
  }
  if (!ok) {
    varnelgst::PostKitMessage(self, GST_MESSAGE_ERROR, error);
    return false;
  }
  // Set as soon as the camera runs, even if the negotiation below fails, so that it is not started
  // a second time.
  state.started = true;
  // Negotiating calls GetCaps and SetCaps, which both lock sessionMutex; holding it here would
  // deadlock, which is why the block above ends first.
  if (resized && !gst_base_src_negotiate(GST_BASE_SRC(self))) {
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                      ("The camera's new image size is refused downstream"), (nullptr));
    return false;
  }
  std::lock_guard<std::mutex> lock(state.sessionMutex);
  // Delivery begins only now, when layout and pool fit the new size. The session needs no second
  // null check: Stop closes it only after the streaming thread has ended.
  state.session->EnableDelivery();
  return true;
}

GstFlowReturn Create(GstPushSrc* push, GstBuffer** buffer) {
  GstVarnelSrc* self = GST_VARNEL_SRC(push);
  SourceState& state = StateOf(push);
  if (!state.started && !StartCamera(self)) return GST_FLOW_ERROR;
  const GstFlowReturn result = state.stream.Pop(buffer);
  // Checked only after a frame was obtained, which also keeps postedDrops on the streaming thread.
  if (result == GST_FLOW_OK) PostDrops(self);
  return result;
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
  SourceState& state = StateOf(element);
  switch (transition) {
    case GST_STATE_CHANGE_PAUSED_TO_PLAYING: {
      GST_OBJECT_LOCK(element);
      const gint limit = GST_BASE_SRC(element)->num_buffers;
      GST_OBJECT_UNLOCK(element);
      // Done before chaining up: a live source calls Create only once the base class is playing,
      // so the stream has its clock, base time and frame limit by then.
      state.stream.Play(gst_element_get_clock(element), gst_element_get_base_time(element), limit);
      break;
    }
    case GST_STATE_CHANGE_PLAYING_TO_PAUSED:
      state.stream.Pause();  // frames taken before the pause would be late
      break;
    default:
      break;
  }
  // The result is passed on unchanged, as a live source answers NO_PREROLL on the way to PAUSED
  // and the pipeline relies on that.
  return GST_ELEMENT_CLASS(gst_varnel_src_parent_class)->change_state(element, transition);
}

}  // namespace

static void gst_varnel_src_class_init(GstVarnelSrcClass* klass) {
  GObjectClass* object_class = G_OBJECT_CLASS(klass);
  GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
  GstBaseSrcClass* base_class = GST_BASE_SRC_CLASS(klass);
  GstPushSrcClass* push_class = GST_PUSH_SRC_CLASS(klass);
  // The category has to exist before the first log line that uses it.
  GST_DEBUG_CATEGORY_INIT(varnel_src_debug, "varnelsrc", 0, "Varnel camera source");

  object_class->finalize = Finalize;
  varnelgst::InstallProperties(object_class);

  gst_element_class_set_static_metadata(
      element_class, "Varnel camera source", "Source/Video/Hardware",
      "Frames of a Varnel USB camera through the VarnelSDK kit", "VarnelSDK developers");
  gst_element_class_add_static_pad_template(element_class, &src_template);
  element_class->change_state = ChangeState;

  base_class->start = Start;
  base_class->stop = Stop;
  base_class->get_caps = GetCaps;
  base_class->set_caps = SetCaps;
  base_class->decide_allocation = DecideAllocation;
  base_class->query = Query;
  base_class->unlock = Unlock;
  base_class->unlock_stop = UnlockStop;
  push_class->create = Create;
}

// GObject allocates the instance as plain memory and runs no C++ constructors, so the mutex,
// strings and stream live in a separate object made with new.
static void gst_varnel_src_init(GstVarnelSrc* self) {
  self->state = new SourceState(GST_ELEMENT(self));
  GstBaseSrc* base = GST_BASE_SRC(self);
  gst_base_src_set_live(base, TRUE);
  gst_base_src_set_format(base, GST_FORMAT_TIME);
  // The base class must not stamp the buffers itself: Play gives the stream the clock and base
  // time for that.
  gst_base_src_set_do_timestamp(base, FALSE);
}
