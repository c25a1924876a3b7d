// varnelsrc in pipelines of the test process against the virtual camera:
// frames and caps per model and depth, downstream's pool and stride, no
// allocation per frame, timestamps, drops, trigger mode, settings, refusals
// of the kit, and restarts.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "gst_test_support.h"
#include "qel_sim.h"

namespace {

using gsttest::Pipeline;

// Drops each sample when it leaves scope.
struct Sample {
  // Takes over the caller's reference, null included, so a timed-out pull can be wrapped first and
  // checked afterwards. Copying is deleted because two wrappers would release the same reference
  // twice.
  explicit Sample(GstSample* s) : sample(s) {}
  ~Sample() {
    if (sample != nullptr) gst_sample_unref(sample);
  }
  Sample(const Sample&) = delete;
  Sample& operator=(const Sample&) = delete;
  GstBuffer* buffer() const { return gst_sample_get_buffer(sample); }
  GstSample* sample;
};

// With sync=false the sink does not hold frames back until their presentation time. The sink text
// comes after the defaults, which lets the drop test put max-buffers=1 behind max-buffers=2.
std::string Launch(const std::string& properties, const std::string& sink = "") {
  return "varnelsrc name=src " + properties + " ! appsink name=sink sync=false max-buffers=2 " +
         sink;
}

void Configure(const char* description) {
  // A fatal assertion returns from this helper, not from the test that called it; the failure is
  // still recorded.
  ASSERT_EQ(qel_sim_configure(description), 0) << description;
}

int SampleInt(GstSample* sample, const char* field) {
  // A missing field leaves the -1 in place, which no expected width or height equals.
  int value = -1;
  gst_structure_get_int(gst_caps_get_structure(gst_sample_get_caps(sample), 0), field, &value);
  return value;
}

std::string SampleFormat(GstSample* sample) {
  const char* format =
      gst_structure_get_string(gst_caps_get_structure(gst_sample_get_caps(sample), 0), "format");
  // A std::string must not be built from null, so a missing format becomes an empty string and
  // fails the comparison.
  return format != nullptr ? format : "";
}

// ---- Frames and caps ---------------------------------------------------------

TEST(VarnelSrc, FramesAreTheCameraPatternInTheFormatOfModelAndDepth) {
  struct Case {
    const char* camera;
    const char* properties;
    const char* format;
    int width, height;
  };
  // Odd widths make row padding visible. A BGR row of 333 pixels has 999 bytes and a stride of
  // 1000, a GRAY8 row of 333 has a stride of 336, and a GRAY16_LE row of 321 has 642 bytes and a
  // stride of 644. A copy that ignored the padding would shift the pattern from the second row on.
  const Case cases[] = {
      {"type=1", "", "BGR", 2592, 1944},
      {"type=1", "window=640x480+16+8", "BGR", 640, 480},
      {"type=1", "window=333x20+0+0", "BGR", 333, 20},  // rows padded to 4 bytes
      {"type=1", "binning=1", "BGR", 1296, 972},
      {"type=1", "mode=5", "BGR", 1280, 1024},
      {"type=1,bits=16", "window=320x16+0+0", "BGR", 320, 16},  // upper bytes
      {"type=1,bits=16,color16=0", "window=320x16+0+0", "BGR", 320, 16},
      {"type=8", "window=333x20+0+0", "GRAY8", 333, 20},
      {"type=8,bits=16", "", "GRAY16_LE", 2592, 1944},  // single samples
      {"type=8,bits=16", "window=321x17+0+0", "GRAY16_LE", 321, 17},
      {"type=8,bits=16,color16=1", "window=321x17+0+0", "GRAY16_LE", 321, 17},
      {"type=9,bits=16", "region=2 window=160x12+0+0", "GRAY16_LE", 160, 12},
      {"type=10", "region=2 window=320x240+8+8", "BGR", 320, 240},
      {"multiroi=1", "region=2 window=320x240+8+8", "BGR", 320, 240},
      // region 1 of independent regions is sized by the start: caps again
      {"multiroi=1", "region=1 window=320x240+8+8", "BGR", 320, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.camera) + " " + c.properties);
    // The camera is configured before the pipeline starts, because the element opens it on the way
    // to PLAYING. The previous round's pipeline has already been destroyed at the end of its
    // scope.
    Configure(c.camera);
    Pipeline pipeline(Launch(c.properties));
    ASSERT_NE(pipeline.get(), nullptr);
    ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE)
        << pipeline.PendingError();
    // Starting from 0 also requires the first frame number to be at least 1. Later numbers have to
    // rise but may skip, since a slow puller can lose frames.
    uint64_t previous = 0;
    for (int i = 0; i < 3; ++i) {
      Sample sample(pipeline.Pull());
      ASSERT_NE(sample.sample, nullptr) << pipeline.PendingError();
      EXPECT_EQ(SampleFormat(sample.sample), c.format);
      EXPECT_EQ(SampleInt(sample.sample, "width"), c.width);
      EXPECT_EQ(SampleInt(sample.sample, "height"), c.height);
      EXPECT_GT(GST_BUFFER_OFFSET(sample.buffer()), previous);  // frame numbers
      previous = GST_BUFFER_OFFSET(sample.buffer());
      std::string where;
      EXPECT_TRUE(gsttest::MatchesPattern(sample.sample, &where)) << where;
    }
  }
}

// Downstream offers a pool whose rows are padded, with video meta: the
// element copies into that pool's buffers at that stride.
struct PoolOffer {
  // Holds one reference to the pool, which the test releases. The probe fills both fields when the
  // element asks for an allocation, and the test reads them after a sample has arrived.
  GstBufferPool* pool = nullptr;
  gint stride = 0;
};

GstPadProbeReturn OfferPaddedPool(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
  // Other downstream queries, such as caps and latency, go on to the appsink untouched.
  if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
  auto* offer = static_cast<PoolOffer*>(data);
  GstCaps* caps = nullptr;
  gst_query_parse_allocation(query, &caps, nullptr);
  GstVideoInfo info_;
  if (caps == nullptr || !gst_video_info_from_caps(&info_, caps)) return GST_PAD_PROBE_OK;
  GstVideoAlignment alignment;
  gst_video_alignment_reset(&alignment);
  // Widens the rows beyond the default stride: 333 BGR pixels plus 13 make 346, or 1038 bytes,
  // rounded up to 1040 instead of 1000. For 321 GRAY16_LE pixels it is 668 instead of 644.
  alignment.padding_right = 13;
  // Rewrites size and strides in info_, so the pool size and the expected stride have to be read
  // after this call.
  gst_video_info_align(&info_, &alignment);
  GstBufferPool* pool = gst_video_buffer_pool_new();
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, GST_VIDEO_INFO_SIZE(&info_), 2, 0);
  // The pool applies the alignment only when both options are set; the video meta is what carries
  // the wider stride to whoever maps the buffer.
  gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
  gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT);
  gst_buffer_pool_config_set_video_alignment(config, &alignment);
  // Takes ownership of config, which must not be used or freed afterwards.
  gst_buffer_pool_set_config(pool, config);
  // The query takes its own reference to the pool, so the one from gst_video_buffer_pool_new stays
  // here and passes to the offer. The 2 is the minimum number of buffers; a maximum of 0 means no
  // limit.
  gst_query_add_allocation_pool(query, pool, GST_VIDEO_INFO_SIZE(&info_), 2, 0);
  gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
  // The allocation query can come more than once, for instance after new caps; the pool offered
  // earlier is released so that the latest one counts.
  if (offer->pool != nullptr) gst_object_unref(offer->pool);
  offer->pool = pool;
  offer->stride = GST_VIDEO_INFO_PLANE_STRIDE(&info_, 0);
  // Answers the query here with success, so the appsink does not see it and cannot add a proposal
  // of its own.
  return GST_PAD_PROBE_HANDLED;
}

TEST(VarnelSrc, CopiesIntoDownstreamsPoolAtItsStride) {
  struct Case {
    const char* camera;
    const char* window;
  };
  const Case cases[] = {{"type=1", "window=333x20+0+0"}, {"type=8,bits=16", "window=321x17+0+0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camera);
    Configure(c.camera);
    Pipeline pipeline(Launch(c.window));
    PoolOffer offer;
    GstPad* pad = gst_element_get_static_pad(pipeline.element("sink"), "sink");
    // Installed before the state change, so that it is in place for the first allocation query.
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, OfferPaddedPool, &offer, nullptr);
    gst_object_unref(pad);
    ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    for (int i = 0; i < 3; ++i) {
      Sample sample(pipeline.Pull());
      ASSERT_NE(sample.sample, nullptr) << pipeline.PendingError();
      ASSERT_NE(offer.pool, nullptr);
      // The same pool pointer shows that the frame was written into downstream's buffer rather
      // than one of the element's own. The stride and pattern checks below then show that the rows
      // were placed at the padded distance.
      EXPECT_EQ(sample.buffer()->pool, offer.pool);
      const GstVideoMeta* meta = gst_buffer_get_video_meta(sample.buffer());
      ASSERT_NE(meta, nullptr);
      EXPECT_EQ(meta->stride[0], offer.stride);
      std::string where;
      EXPECT_TRUE(gsttest::MatchesPattern(sample.sample, &where)) << where;
    }
    // Stopping comes first: once streaming has ended the probe no longer writes to the offer, and
    // its pool reference can go.
    pipeline.SetState(GST_STATE_NULL);
    gst_object_unref(offer.pool);
  }
}

// Takes the creation counts after a warm-up and expects them unchanged a hundred frames later. The
// census covers the whole process, so a buffer or memory made by another element in that time
// would fail the test too.
TEST(VarnelSrc, AllocatesNoBufferOrMemoryPerFrame) {
  gsttest::Census& census = gsttest::CountObjects();
  Configure("type=1,fps=200");
  Pipeline pipeline(Launch("window=64x48+0+0"));
  ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  // Each sample is released at once, so its buffer can go back to the pool and be used again
  // instead of forcing a new one.
  for (int i = 0; i < 10; ++i) Sample warmUp(pipeline.Pull());  // pool filled
  const int64_t buffers = census.buffers.created.load();
  const int64_t memories = census.memories.created.load();
  for (int i = 0; i < 100; ++i) {
    Sample sample(pipeline.Pull());
    ASSERT_NE(sample.sample, nullptr) << pipeline.PendingError();
    EXPECT_NE(sample.buffer()->pool, nullptr);
  }
  EXPECT_EQ(census.buffers.created.load(), buffers);
  EXPECT_EQ(census.memories.created.load(), memories);
}

// ---- Time, drops, trigger ------------------------------------------------------

GstClockTime RunningTime(GstElement* element) {
  GstClock* clock = gst_element_get_clock(element);
  // Clock time minus base time is the running time, the scale on which the buffer timestamps are
  // compared. Both are in place once the pipeline is playing.
  const GstClockTime now = gst_clock_get_time(clock) - gst_element_get_base_time(element);
  gst_object_unref(clock);
  return now;
}

TEST(VarnelSrc, StampsEachFrameWithThePipelineClockAtItsArrival) {
  Configure("type=1");
  // With free running paused, frames come only from explicit deliveries, so each timestamp can be
  // tied to one known moment.
  ASSERT_EQ(qel_sim_pause(0), 0);
  Pipeline pipeline(Launch("window=64x48+0+0"));
  ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  Sample first(gsttest::PrimeWithDeliveries(pipeline, 0));
  ASSERT_NE(first.sample, nullptr) << pipeline.PendingError();

  GstQuery* latency = gst_query_new_latency();
  ASSERT_TRUE(gst_element_query(pipeline.source(), latency));
  gboolean live = FALSE;
  gst_query_parse_latency(latency, &live, nullptr, nullptr);
  EXPECT_TRUE(live);
  gst_query_unref(latency);

  GstClockTime previous = GST_BUFFER_PTS(first.buffer());
  for (int i = 0; i < 5; ++i) {
    // The two clock readings enclose the delivery. A timestamp taken later, for example when the
    // frame is copied or pushed, could fall behind the second reading.
    const GstClockTime before = RunningTime(pipeline.get());
    ASSERT_EQ(qel_sim_deliver(0, 1), 1);  // the callback runs inside
    const GstClockTime after = RunningTime(pipeline.get());
    Sample sample(pipeline.Pull());
    ASSERT_NE(sample.sample, nullptr);
    const GstClockTime pts = GST_BUFFER_PTS(sample.buffer());
    EXPECT_GE(pts, before);
    EXPECT_LE(pts, after);
    EXPECT_GT(pts, previous);
    previous = pts;
  }
}

// Checks that the numbers add up: from the first frame to the last, each frame number is either
// pulled or counted as dropped, and the total in the bus messages agrees with the property.
TEST(VarnelSrc, CountsEveryFrameAsHandedOutOrDroppedAndPostsTheDrops) {
  Configure("type=1");
  ASSERT_EQ(qel_sim_pause(0), 0);
  Pipeline pipeline(Launch("window=64x48+0+0", "max-buffers=1"));
  ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  Sample first(gsttest::PrimeWithDeliveries(pipeline, 0));
  ASSERT_NE(first.sample, nullptr) << pipeline.PendingError();
  guint64 dropped = 0;
  g_object_get(pipeline.source(), "dropped-frames", &dropped, nullptr);
  // The sum below starts at the first frame, so a drop during priming would already make it wrong.
  ASSERT_EQ(dropped, 0u);
  const uint64_t start = GST_BUFFER_OFFSET(first.buffer());

  // Nobody pulls: the appsink holds one, the pool runs out, the oldest
  // queued frames give way.  Then ten frame numbers the camera never sent.
  constexpr int kFrames = 60;
  ASSERT_EQ(qel_sim_deliver(0, kFrames), kFrames);
  // The next delivery gets the number after the one set here. With start = 1, frames 2 to 61 are
  // delivered, the number is set to 71, the next frame is 72, and 62 to 71 are the ten missing
  // numbers.
  ASSERT_EQ(qel_sim_set_frame_number(0, static_cast<uint32_t>(start + kFrames + 10)), 0);
  ASSERT_EQ(qel_sim_deliver(0, 1), 1);
  const uint64_t last = start + kFrames + 11;

  int handedOut = 0;
  uint64_t previous = start;
  for (;;) {
    Sample sample(pipeline.Pull(500 * GST_MSECOND));
    // Half a second without a sample means the queues are empty, so the counters can be compared.
    if (sample.sample == nullptr) break;
    EXPECT_GT(GST_BUFFER_OFFSET(sample.buffer()), previous);
    previous = GST_BUFFER_OFFSET(sample.buffer());
    ++handedOut;
  }
  EXPECT_EQ(previous, last);  // the newest frame is kept
  g_object_get(pipeline.source(), "dropped-frames", &dropped, nullptr);
  // The span is 71 numbers: 60 delivered, 10 skipped and the final frame.
  EXPECT_EQ(dropped + handedOut, last - start);
  // The gap alone accounts for 10, so a larger count shows that frames were also pushed out of the
  // full queue.
  EXPECT_GT(dropped, 10u);

  guint64 posted = 0;
  // A timeout of 0 takes what is already on the bus. Each message carries the running total of
  // drops, not an increment, so the counts rise and the last one has to equal the property.
  while (GstMessage* message = pipeline.WaitMessage(GST_MESSAGE_QOS, 0)) {
    GstFormat format = GST_FORMAT_UNDEFINED;
    guint64 processed = 0, count = 0;
    gst_message_parse_qos_stats(message, &format, &processed, &count);
    EXPECT_EQ(GST_MESSAGE_SRC(message), GST_OBJECT(pipeline.source()));
    EXPECT_EQ(format, GST_FORMAT_BUFFERS);
    EXPECT_GT(count, posted);
    posted = count;
    gst_message_unref(message);
  }
  EXPECT_EQ(posted, dropped);
}

TEST(VarnelSrc, InATriggerModeDeliversAFramePerTrigger) {
  Configure("type=1");
  Pipeline pipeline(Launch("trigger=0 window=64x48+0+0"));
  ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  int32_t mode = -1;
  ASSERT_EQ(VarnelSDK_GetTrigger(0, &mode), VARNEL_OK);
  EXPECT_EQ(mode, 0);
  Sample none(pipeline.Pull(300 * GST_MSECOND));
  // In trigger mode 0 the camera sends nothing by itself; a frame here would mean that the setting
  // came too late or was not applied.
  EXPECT_EQ(none.sample, nullptr);  // no free running

  GstSample* triggered = nullptr;
  // Retries until a trigger reaches a started camera, for at most 100 pulls of 100 ms, about ten
  // seconds. The loop ends at the first sample, so the wait after it can show that no second frame
  // follows.
  for (int i = 0; i < 100 && triggered == nullptr; ++i) {
    qel_sim_trigger(0);  // -1 until the element has started the camera
    triggered = pipeline.Pull(100 * GST_MSECOND);
  }
  Sample sample(triggered);
  ASSERT_NE(sample.sample, nullptr) << pipeline.PendingError();
  Sample second(pipeline.Pull(300 * GST_MSECOND));
  EXPECT_EQ(second.sample, nullptr);
}

// ---- Settings ---------------------------------------------------------------------

TEST(VarnelSrc, AppliesItsSettingsThroughTheKitWhenItStarts) {
  Configure("type=1");
  // The list mixes a bare number, names, an auto- prefix, capitals, and a space after a comma. The
  // values read back below show pixel-clock as parameter 15, device_19 as 19, gain as 12, and
  // EXPOSURE_COUNT as automatic parameter 7.
  Pipeline pipeline(
      Launch("exposure=12.5 gain=300 trigger=0 parameters=\"13=20, "
             "auto-EXPOSURE_COUNT=1,pixel-clock=40,device_19=9\""));
  // PAUSED is enough, as the settings have to be in the camera before the first frame is pushed.
  ASSERT_NE(pipeline.SetState(GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE)
      << pipeline.PendingError();
  float exposure = 0;
  ASSERT_EQ(VarnelSDK_GetExposure(0, &exposure), VARNEL_OK);
  EXPECT_NEAR(exposure, 12.5, 0.1);
  struct Expected {
    int32_t parameter, value;
  };
  for (const Expected e :
       {Expected{12, 300}, Expected{13, 20}, Expected{15, 40}, Expected{19, 9}}) {
    int32_t value = -1;
    ASSERT_EQ(VarnelSDK_GetCamParameter(0, e.parameter, &value), VARNEL_OK);
    EXPECT_EQ(value, e.value) << "parameter " << e.parameter;
  }
  int32_t value = -1;
  ASSERT_EQ(VarnelSDK_GetParamAuto(0, 7, &value), VARNEL_OK);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(VarnelSDK_GetTrigger(0, &value), VARNEL_OK);
  EXPECT_EQ(value, 0);
}

TEST(VarnelSrc, ChangesExposureAndGainWhilePlayingAndWarnsOfARefusal) {
  Configure("type=1,fps=100");
  Pipeline pipeline(Launch("window=64x48+0+0"));
  ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  Sample first(pipeline.Pull());
  ASSERT_NE(first.sample, nullptr);

  // The kit is read right afterwards without waiting, so the new values have to reach it before
  // g_object_set returns.
  g_object_set(pipeline.source(), "exposure", 3.0, "gain", 100, nullptr);
  float exposure = 0;
  ASSERT_EQ(VarnelSDK_GetExposure(0, &exposure), VARNEL_OK);
  EXPECT_NEAR(exposure, 3.0, 0.1);
  int32_t gain = -1;
  ASSERT_EQ(VarnelSDK_GetCamParameter(0, 12, &gain), VARNEL_OK);
  EXPECT_EQ(gain, 100);

  // Outside the accepted range of 0 to 511. While playing, such a refusal is posted as a warning;
  // at the start the same value fails the pipeline, as the refusal cases show.
  g_object_set(pipeline.source(), "gain", 99999, nullptr);
  GstMessage* warning = pipeline.WaitMessage(GST_MESSAGE_WARNING);
  ASSERT_NE(warning, nullptr);
  const GstStructure* details = nullptr;
  // The details belong to the message and are valid until it is released, so they are read before
  // the unref.
  gst_message_parse_warning_details(warning, &details);
  ASSERT_NE(details, nullptr);
  int code = 0;
  EXPECT_TRUE(gst_structure_get_int(details, "varnel-code", &code));
  EXPECT_EQ(code, VARNEL_ERR_ARGUMENT);
  gst_message_unref(warning);
  Sample later(pipeline.Pull());
  EXPECT_NE(later.sample, nullptr);  // the stream goes on
}

// ---- Refusals ---------------------------------------------------------------------

TEST(VarnelSrc, ARefusalFailsThePipelineWithTheKitsExportAndCode) {
  struct Case {
    const char* camera;
    const char* properties;
    GstResourceError error;
    const char* function;  // nullptr: no export refused, no details
    int code;
    const char* text;  // part of the message
  };
  // The launch parser splits at the first equals sign, so parameters=12=0x1FFFFFFFF passes on
  // 12=0x1FFFFFFFF, whose value needs 33 bits and is refused as text before the kit is asked.
  // Cases with fail. entries make the virtual camera refuse one chosen call with the given code.
  const Case cases[] = {
      {"type=1", "camera=3", GST_RESOURCE_ERROR_NOT_FOUND, "VarnelSDK_Open", QEL_SIM_E_NO_CAMERA,
       "Camera 3 cannot be opened: the kit finds 1 camera"},
      {"", "", GST_RESOURCE_ERROR_NOT_FOUND, "VarnelSDK_Open", QEL_SIM_E_NO_CAMERA,
       "the kit finds 0 cameras"},
      {"type=1", "camera=12", GST_RESOURCE_ERROR_NOT_FOUND, "", VARNEL_ERR_ARGUMENT,
       "Camera index 12 is outside 0-9"},
      {"type=1,fail.Open=9", "", GST_RESOURCE_ERROR_OPEN_READ, "VarnelSDK_Open", 9,
       "Camera 0 cannot be opened"},
      {"type=1,fail.Start=7", "", GST_RESOURCE_ERROR_FAILED, "VarnelSDK_Start", 7,
       "Camera 0 cannot be started"},
      {"type=1,fail.GetReg.120=6", "", GST_RESOURCE_ERROR_FAILED, "VarnelSDK_GetCamParameter", 6,
       "frame format"},
      {"type=1", "gain=99999", GST_RESOURCE_ERROR_SETTINGS, "VarnelSDK_SetCamParameter",
       VARNEL_ERR_ARGUMENT, "takes 0 to 511"},
      {"type=1", "exposure=100000", GST_RESOURCE_ERROR_SETTINGS, "VarnelSDK_SetExposure",
       VARNEL_ERR_ARGUMENT, "Exposure 100000 ms refused"},
      {"type=1", "window=10x10+3000+0", GST_RESOURCE_ERROR_SETTINGS, "VarnelSDK_SetResolution",
       QEL_SIM_E_ARGUMENT, "Window 10x10+3000+0 refused"},
      {"type=1", "binning=3", GST_RESOURCE_ERROR_SETTINGS, "VarnelSDK_SetBinSkip",
       VARNEL_ERR_ARGUMENT, "Binning 3"},
      {"type=1", "region=3", GST_RESOURCE_ERROR_SETTINGS, "VarnelSDK_SetCamParameter",
       VARNEL_ERR_REGION, "Region 3"},
      {"type=10", "region=3", GST_RESOURCE_ERROR_SETTINGS, "VarnelSDK_GetSize", VARNEL_ERR_NOT_OPEN,
       "no image size"},
      {"type=1", "window=640x480+", GST_RESOURCE_ERROR_SETTINGS, nullptr, 0, "not WxH+X+Y"},
      {"type=1", "window=0x480", GST_RESOURCE_ERROR_SETTINGS, nullptr, 0, "no pixels"},
      {"type=1", "parameters=foo=1", GST_RESOURCE_ERROR_SETTINGS, nullptr, 0,
       "unknown parameter \"foo\""},
      {"type=1", "parameters=12=0x1FFFFFFFF", GST_RESOURCE_ERROR_SETTINGS, nullptr, 0, "bad value"},
      {"type=1", "parameters=12", GST_RESOURCE_ERROR_SETTINGS, nullptr, 0, "no =VALUE"},
      {"type=1", "parameters=auto-13=1", GST_RESOURCE_ERROR_SETTINGS, "VarnelSDK_SetParamAuto",
       VARNEL_ERR_NOT_OPEN, "Parameter auto-13 = 1 refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.camera) + " " + c.properties);
    Configure(c.camera);
    Pipeline pipeline(Launch(c.properties));
    ASSERT_NE(pipeline.get(), nullptr);
    // The result is not checked: a refusal may surface after the call has returned, and the error
    // on the bus is what the case describes.
    pipeline.SetState(GST_STATE_PLAYING);
    GstMessage* message = pipeline.WaitMessage(GST_MESSAGE_ERROR);
    ASSERT_NE(message, nullptr);
    // The first error has to come from the source itself, not from another element reacting to the
    // stopped stream.
    EXPECT_EQ(GST_MESSAGE_SRC(message), GST_OBJECT(pipeline.source()));
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    EXPECT_EQ(error->domain, GST_RESOURCE_ERROR);
    EXPECT_EQ(error->code, c.error);
    EXPECT_NE(std::string(error->message).find(c.text), std::string::npos) << error->message;
    const GstStructure* details = nullptr;
    gst_message_parse_error_details(message, &details);
    if (c.function == nullptr) {
      EXPECT_EQ(details, nullptr);
    } else {
      ASSERT_NE(details, nullptr);
      int code = 0;
      EXPECT_TRUE(gst_structure_get_int(details, "varnel-code", &code));
      EXPECT_EQ(code, c.code);
      EXPECT_STREQ(gst_structure_get_string(details, "varnel-function"), c.function);
    }
    g_clear_error(&error);
    gst_message_unref(message);
    // Even after a failed start the camera has to be closed again, or the next case would find it
    // still open.
    pipeline.SetState(GST_STATE_NULL);
    EXPECT_EQ(VarnelSDK_IsOpen(0), 0);  // nothing left open
  }
}

// ---- Restart ------------------------------------------------------------------------

// Frames arriving at a pad (any thread): frame number and pattern check,
// made at once so that no buffer is kept.
class Arrivals {
 public:
  struct Frame {
    uint64_t number;
    bool matches;
    std::string where;
  };
  // The pad reference is kept for the destructor, but the probe stays installed with a pointer to
  // this object. Buffers must therefore have stopped flowing before it is destroyed; the test has
  // the pipeline in READY by then.
  explicit Arrivals(GstElement* element) : pad_(gst_element_get_static_pad(element, "sink")) {
    gst_pad_add_probe(pad_, GST_PAD_PROBE_TYPE_BUFFER, Arrived, this, nullptr);
  }
  ~Arrivals() { gst_object_unref(pad_); }
  // Waits for `count` frames; false after kPatience.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked under the lock, so frames that arrived before the call count and a
    // spurious wakeup does no harm. The count covers frames since the last Take.
    return arrived_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return frames_.size() >= count; });
  }
  std::vector<Frame> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moving the vector out leaves it empty, so the next cycle starts its count from zero.
    return std::move(frames_);
  }

 private:
  static GstPadProbeReturn Arrived(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
    auto* arrivals = static_cast<Arrivals*>(self);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // Wraps the buffer with the pad's caps so that MatchesPattern can be used here too. The sample
    // takes its own references, which is why the caps are released right after and the buffer is
    // not.
    GstSample* sample = gst_sample_new(buffer, caps, nullptr, nullptr);
    gst_caps_unref(caps);
    Frame frame{GST_BUFFER_OFFSET(buffer), false, ""};
    frame.matches = gsttest::MatchesPattern(sample, &frame.where);
    gst_sample_unref(sample);
    // Locked after the pixel check, so a waiting test thread is not held up by the comparison.
    std::lock_guard<std::mutex> lock(arrivals->mutex_);
    arrivals->frames_.push_back(std::move(frame));
    arrivals->arrived_.notify_all();
    return GST_PAD_PROBE_OK;
  }
  GstPad* pad_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Frame> frames_;
};

// For a blocking probe, OK leaves the pad blocked until the probe is removed, so the streaming
// thread stops at the source's pad.
GstPadProbeReturn Hold(GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }

TEST(VarnelSrc, RestartsFromReadyAndLeavesNothingBehind) {
  gsttest::Census& census = gsttest::CountObjects();
  // Baselines, since earlier tests may have left objects alive that are not this test's concern.
  const int64_t buffers = census.buffers.alive();
  const int64_t memories = census.memories.alive();
  const int64_t pools = census.pools.alive();
  Configure("type=8,bits=16,fps=100");
  {
    // The inner scope destroys the pipeline before the final counts are taken. A fakesink hands no
    // samples to the test that could keep buffers alive.
    Pipeline pipeline("varnelsrc name=src window=256x64+0+0 ! fakesink name=sink sync=false");
    Arrivals arrivals(pipeline.element("sink"));
    GstPad* pad = gst_element_get_static_pad(pipeline.source(), "src");
    for (int cycle = 0; cycle < 3; ++cycle) {
      SCOPED_TRACE(cycle);
      ASSERT_NE(pipeline.SetState(GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
      ASSERT_TRUE(arrivals.WaitFor(3)) << pipeline.PendingError();
      // Frames wait in the element when it stops: the stream is held until
      // the pool has run out.
      const gulong hold =
          gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, Hold, nullptr, nullptr);
      guint64 dropped = 0;
      // Polls every 10 ms for up to about ten seconds; the first drop shows that the held stream
      // has used up the pool.
      for (int i = 0; i < 1000 && dropped == 0; ++i) {
        g_usleep(10000);
        g_object_get(pipeline.source(), "dropped-frames", &dropped, nullptr);
      }
      EXPECT_GT(dropped, 0u);
      EXPECT_EQ(VarnelSDK_IsStarted(0), 1);
      // Stops while the pad is still blocked and frames are queued, so the element has to release
      // both by itself. The probe is removed afterwards to let the next cycle stream.
      ASSERT_NE(pipeline.SetState(GST_STATE_READY), GST_STATE_CHANGE_FAILURE);
      gst_pad_remove_probe(pad, hold);
      EXPECT_EQ(VarnelSDK_IsOpen(0), 0);

      uint64_t previous = 0;
      for (const Arrivals::Frame& frame : arrivals.Take()) {
        EXPECT_GT(frame.number, previous);
        previous = frame.number;
        EXPECT_TRUE(frame.matches) << frame.where;
      }
      EXPECT_LT(previous, 50u);  // numbered from 1 again: a new start
    }
    gst_object_unref(pad);
  }
  // Compared with zero rather than a baseline: the census starts before the first test, so sources
  // left over from earlier tests would show here as well.
  EXPECT_EQ(census.sources.alive(), 0);
  EXPECT_EQ(census.pools.alive(), pools);
  EXPECT_EQ(census.buffers.alive(), buffers);
  EXPECT_EQ(census.memories.alive(), memories);
}

// GStreamer in the test process, set up before the first test runs (not for
// --gtest_list_tests).
class GstEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The plugin of this build unless the caller points elsewhere.
    setenv("GST_PLUGIN_PATH", VARNEL_GST_PLUGIN_BUILD_DIR, 0);
    // The last argument 0 keeps a value the caller has already set. The variables have to be in
    // place before gst_init, which reads them when it looks for plugins.
    setenv("GST_REGISTRY", VARNEL_GST_REGISTRY, 0);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GStreamer's plugin scanner is not built with the sanitizer and cannot
    // load a plugin that is: the registry is made in this process.
    setenv("GST_REGISTRY_FORK", "no", 1);
#endif
    gst_init(nullptr, nullptr);
    // Registers the hooks before the tests create pipelines, so that later destructions are
    // matched by counted creations.
    gsttest::CountObjects();
  }
};

// Also the fixture that makes the registry before the other tests run.
TEST(GstRegistry, FindsVarnelsrcOfThisBuildOnThePluginPath) {
  GstElementFactory* factory = gst_element_factory_find("varnelsrc");
  ASSERT_NE(factory, nullptr);
  GstPlugin* plugin = gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory));
  ASSERT_NE(plugin, nullptr);
  // Searching backwards from position 0 can match only at the start, so this tests that the file
  // name begins with the build directory. An installed plugin of the same name found elsewhere
  // would fail it.
  EXPECT_EQ(std::string(gst_plugin_get_filename(plugin)).rfind(VARNEL_GST_PLUGIN_BUILD_DIR, 0), 0u)
      << gst_plugin_get_filename(plugin);
  gst_object_unref(plugin);
  gst_object_unref(factory);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GstEnvironment);
  // Runs GstEnvironment::SetUp before the first test. GoogleTest owns the registered environment
  // and deletes it, so main must not.
  return RUN_ALL_TESTS();
}
