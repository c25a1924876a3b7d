// Pipelines with varnelsrc in the test process: a launch line with an appsink
// named "sink", time-bounded pulls and bus waits, the virtual camera's test
// pattern, and a census of GStreamer objects.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace gsttest {

constexpr GstClockTime kPatience = 10 * GST_SECOND;  // catches hangs only

// The pipeline of a launch line; set to NULL and freed at the end.
class Pipeline {
 public:
  explicit Pipeline(const std::string& launch);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  GstElement* get() const { return pipeline_; }
  // The element of that name (borrowed).
  GstElement* element(const char* name) const;
  GstElement* source() const { return element("src"); }
  // Sets the state and waits for it (not for PLAYING, which a live pipeline
  // reaches with its first frame); the result.
  GstStateChangeReturn SetState(GstState state);
  // The next sample of the appsink "sink", or null after `timeout`.
  GstSample* Pull(GstClockTime timeout = kPatience);
  // The next bus message of the types, or null after `timeout`.
  GstMessage* WaitMessage(GstMessageType types, GstClockTime timeout = kPatience);
  // The text of the first error on the bus so far, for failure output.
  std::string PendingError();

 private:
  GstElement* pipeline_ = nullptr;
  GstBus* bus_ = nullptr;
};

// Checks every pixel of a sample against the virtual camera's pattern for
// the frame number in the buffer's offset; the first difference in *where.
bool MatchesPattern(GstSample* sample, std::string* where);

// Until the first frame arrives: delivers one frame at a time to a camera
// whose free running is paused, pulling after each.  The sample, or null.
GstSample* PrimeWithDeliveries(Pipeline& pipeline, int camera);

// Counts of GStreamer objects created and destroyed in the process since the
// first use, from the tracing hooks (any thread).
struct Kind {
  std::atomic<int64_t> created{0};
  std::atomic<int64_t> destroyed{0};
  int64_t alive() const { return created.load() - destroyed.load(); }
};
struct Census {
  Kind buffers, memories, pools, sources;
};
Census& CountObjects();

}  // namespace gsttest
