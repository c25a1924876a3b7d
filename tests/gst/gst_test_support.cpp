/*
 * Counts GStreamer objects through tracer hooks, runs a launch line as a pipeline with time limits
 * on its waits, and checks received pixels against a computed pattern. The hooks run on whatever
 * thread makes or frees an object and write into one shared census, which starts filling at the
 * first CountObjects call. Pulled samples go to MatchesPattern, which derives the expected pixels
 * from the buffer's offset.
 */
#include "gst_test_support.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "qel_sim.h"

// A tracer of our own whose hooks feed the census.
struct CensusTracer {
  GstTracer parent;
};
struct CensusTracerClass {
  GstTracerClass parent_class;
};
G_DEFINE_TYPE(CensusTracer, census_tracer, GST_TYPE_TRACER)

namespace gsttest {
namespace {

Census g_census;

gsttest::Kind* KindOf(GstMiniObject* object) {
  if (GST_IS_BUFFER(object)) return &g_census.buffers;
  if (object->type == GST_TYPE_MEMORY) return &g_census.memories;
  return nullptr;
}

gsttest::Kind* KindOf(GstObject* object) {
  if (GST_IS_BUFFER_POOL(object)) return &g_census.pools;
  // The element's type comes from a plugin loaded at run time, so it is recognised by its
  // registered name; the match is exact and would miss a subclass.
  if (std::strcmp(G_OBJECT_TYPE_NAME(object), "GstVarnelSrc") == 0) return &g_census.sources;
  return nullptr;
}

void MiniCreated(GstTracer*, guint64, GstMiniObject* object) {
  // A pooled buffer that returns to its pool and is handed out again fires neither hook, so reuse
  // leaves the counts unchanged.
  if (Kind* kind = KindOf(object)) ++kind->created;
}
void MiniDestroyed(GstTracer*, guint64, GstMiniObject* object) {
  if (Kind* kind = KindOf(object)) ++kind->destroyed;
}
void ObjectCreated(GstTracer*, guint64, GstObject* object) {
  if (Kind* kind = KindOf(object)) ++kind->created;
}
void ObjectDestroyed(GstTracer*, guint64, GstObject* object) {
  if (Kind* kind = KindOf(object)) ++kind->destroyed;
}

}  // namespace
}  // namespace gsttest

static void census_tracer_class_init(CensusTracerClass*) {}

static void census_tracer_init(CensusTracer* self) {
  GstTracer* tracer = GST_TRACER(self);
  // G_CALLBACK drops the function type, so the parameters of these handlers have to match the
  // hooks: tracer, timestamp, object.
  gst_tracing_register_hook(tracer, "mini-object-created", G_CALLBACK(gsttest::MiniCreated));
  gst_tracing_register_hook(tracer, "mini-object-destroyed", G_CALLBACK(gsttest::MiniDestroyed));
  gst_tracing_register_hook(tracer, "object-created", G_CALLBACK(gsttest::ObjectCreated));
  gst_tracing_register_hook(tracer, "object-destroyed", G_CALLBACK(gsttest::ObjectDestroyed));
}

namespace gsttest {

// Needs gst_init first. The static registers the hooks once, however often this is called. An
// object made before that and freed after it counts as destroyed without having been created, so
// alive() can fall below zero.
Census& CountObjects() {
  // The hooks hold the tracer until gst_deinit.
  static GstTracer* const tracer = GST_TRACER(g_object_new(census_tracer_get_type(), nullptr));
  (void)tracer;
  return g_census;
}

Pipeline::Pipeline(const std::string& launch) {
  GError* error = nullptr;
  pipeline_ = gst_parse_launch(launch.c_str(), &error);
  if (error != nullptr) {
    g_printerr("%s: %s\n", launch.c_str(), error->message);
    g_clear_error(&error);
  }
  if (pipeline_ != nullptr) bus_ = gst_element_get_bus(pipeline_);
}

Pipeline::~Pipeline() {
  if (pipeline_ != nullptr) {
    // An element has to be in NULL before its last reference goes; this also stops the streaming
    // threads.
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  if (bus_ != nullptr) gst_object_unref(bus_);
}

GstElement* Pipeline::element(const char* name) const {
  GstElement* found = gst_bin_get_by_name(GST_BIN(pipeline_), name);
  if (found != nullptr) gst_object_unref(found);  // the pipeline keeps it
  return found;
}

GstStateChangeReturn Pipeline::SetState(GstState state) {
  const GstStateChangeReturn result = gst_element_set_state(pipeline_, state);
  // A live pipeline reaches PLAYING with its first frame, which a test may
  // hold back.
  if (result == GST_STATE_CHANGE_FAILURE || state == GST_STATE_PLAYING) return result;
  // The wait is bounded: a change still running after kPatience comes back as ASYNC, and a live
  // pipeline in PAUSED as NO_PREROLL, so callers test for FAILURE instead of expecting SUCCESS.
  return gst_element_get_state(pipeline_, nullptr, nullptr, kPatience);
}

GstSample* Pipeline::Pull(GstClockTime timeout) {
  GstElement* sink = element("sink");
  if (sink == nullptr) return nullptr;
  return gst_app_sink_try_pull_sample(GST_APP_SINK(sink), timeout);
}

GstMessage* Pipeline::WaitMessage(GstMessageType types, GstClockTime timeout) {
  // Messages of other types ahead of the match are taken off the bus and discarded, so waiting for
  // a warning loses an earlier error.
  return gst_bus_timed_pop_filtered(bus_, timeout, types);
}

std::string Pipeline::PendingError() {
  GstMessage* message = gst_bus_pop_filtered(bus_, GST_MESSAGE_ERROR);
  if (message == nullptr) return "no error on the bus";
  GError* error = nullptr;
  gst_message_parse_error(message, &error, nullptr);
  std::string text = error->message;
  g_clear_error(&error);
  gst_message_unref(message);
  return text;
}

namespace {

std::string Difference(int x, int y, int channel, unsigned expected, unsigned got) {
  return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") sample " +
         std::to_string(channel) + ": " + std::to_string(got) + ", pattern " +
         std::to_string(expected);
}

}  // namespace

bool MatchesPattern(GstSample* sample, std::string* where) {
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
    *where = "caps without video info";
    return false;
  }
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
    *where = "buffer cannot be mapped";
    return false;
  }
  const unsigned n = static_cast<unsigned>(GST_BUFFER_OFFSET(buffer));
  const int width = GST_VIDEO_FRAME_WIDTH(&frame);
  const int height = GST_VIDEO_FRAME_HEIGHT(&frame);
  // The mapping takes the stride from the buffer's video meta if there is one, so padded rows are
  // stepped over.
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  const auto* data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const GstVideoFormat format = GST_VIDEO_FRAME_FORMAT(&frame);
  bool ok = true;
  for (int y = 0; ok && y < height; ++y) {
    const uint8_t* row = data + static_cast<ptrdiff_t>(stride) * y;
    for (int x = 0; ok && x < width; ++x) {
      // Wraps at 256: x = 200, y = 100, n = 3 gives 303 and so 47.
      const unsigned value = (x + y + n) & 0xFF;  // R of colour, every sample of monochrome
      if (format == GST_VIDEO_FORMAT_BGR) {
        const unsigned expected[3] = {x & 0xFFu, y & 0xFFu, value};
        for (int c = 0; ok && c < 3; ++c) {
          if (row[3 * x + c] != expected[c]) {
            *where = Difference(x, y, c, expected[c], row[3 * x + c]);
            ok = false;
          }
        }
      } else if (format == GST_VIDEO_FORMAT_GRAY8) {
        if (row[x] != value) {
          *where = Difference(x, y, 0, value, row[x]);
          ok = false;
        }
      } else if (format == GST_VIDEO_FORMAT_GRAY16_LE) {
        const unsigned got = row[2 * x] | (row[2 * x + 1] << 8);
        // For x = 5, y = 2, n = 1 the value is 8 and the sample 0x0805, so swapped bytes or lost
        // low bits show up.
        const unsigned expected = (value << 8) | (x & 0xFFu);
        if (got != expected) {
          *where = Difference(x, y, 0, expected, got);
          ok = false;
        }
      } else {
        *where = std::string("unexpected format ") + gst_video_format_to_string(format);
        ok = false;
      }
    }
  }
  // A mismatch clears ok instead of returning, so this unmap is reached on each path after a
  // successful map.
  gst_video_frame_unmap(&frame);
  return ok;
}

GstSample* PrimeWithDeliveries(Pipeline& pipeline, int camera) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    qel_sim_deliver(camera, 1);  // -1 until the element has opened the camera
    if (GstSample* sample = pipeline.Pull(20 * GST_MSECOND)) return sample;
  }
  return nullptr;
}

}  // namespace gsttest
