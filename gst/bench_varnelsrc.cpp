// Frames per second of varnelsrc ! fakesink at 2592 x 1944 against the kit's
// own callback rate, in the same run, on the virtual camera.
//
// Each repetition measures, one after the other on a fresh camera: a bare C
// callback that only counts (the kit's rate), a C callback that also copies
// each frame into one reused buffer (the rate one copy allows), then a
// pipeline "varnelsrc ! fakesink sync=false" counting buffers at the sink.
// The virtual camera's rate is the argument (0: as fast as it goes).
// Counters: frames the camera offered per second in the pipeline's window,
// the three rates, varnelsrc / kit and varnelsrc / copying callback.
#include <benchmark/benchmark.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "qel_sim.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWarmUp = std::chrono::milliseconds(500);
constexpr auto kWindow = std::chrono::milliseconds(1500);

constexpr size_t kFrameBytes = 2592 * 1944 * 3;
std::atomic<uint64_t> g_kitFrames{0};
std::vector<uint8_t> g_copy;

int32_t VARNEL_API CountFrame(void*, uint32_t, void*) {
  g_kitFrames.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int32_t VARNEL_API CopyFrame(void* pixels, uint32_t, void*) {
  std::memcpy(g_copy.data(), pixels, kFrameBytes);
  g_kitFrames.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

struct Rate {
  double counted = 0;  // per second
  double offered = 0;  // frames the camera delivered per second, same window
};

template <typename Count>
Rate Measure(Count count) {
  std::this_thread::sleep_for(kWarmUp);
  const uint64_t c0 = count();
  const int64_t o0 = qel_sim_frames_delivered(0);
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(kWindow);
  const uint64_t c1 = count();
  const int64_t o1 = qel_sim_frames_delivered(0);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  return {static_cast<double>(c1 - c0) / seconds, static_cast<double>(o1 - o0) / seconds};
}

bool Configure(int fps) {
  const std::string description = "fps=" + std::to_string(fps > 0 ? fps : 100000);
  return qel_sim_configure(description.c_str()) == 0;
}

Rate KitRate(FrameCallback callback) {
  Rate rate;
  if (VarnelSDK_Init() < 1 || VarnelSDK_Open(0) != VARNEL_OK) return rate;
  if (VarnelSDK_SetCallback(0, 0, callback, nullptr) == VARNEL_OK &&
      VarnelSDK_Start(0, nullptr, 0, 1) == VARNEL_OK) {
    rate = Measure([] { return g_kitFrames.load(); });
    VarnelSDK_Stop(0);
  }
  VarnelSDK_Close(0);
  return rate;
}

GstPadProbeReturn CountBuffer(GstPad*, GstPadProbeInfo*, gpointer counter) {
  static_cast<std::atomic<uint64_t>*>(counter)->fetch_add(1, std::memory_order_relaxed);
  return GST_PAD_PROBE_OK;
}

Rate PipelineRate(std::string* error) {
  Rate rate;
  GError* parseError = nullptr;
  GstElement* pipeline =
      gst_parse_launch("varnelsrc camera=0 ! fakesink name=sink sync=false", &parseError);
  if (pipeline == nullptr) {
    *error = parseError != nullptr ? parseError->message : "no pipeline";
    g_clear_error(&parseError);
    return rate;
  }
  std::atomic<uint64_t> buffers{0};
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, CountBuffer, &buffers, nullptr);
  gst_object_unref(pad);
  gst_object_unref(sink);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    *error = "the pipeline does not start";
  } else {
    rate = Measure([&buffers] { return buffers.load(); });
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return rate;
}

void BM_VarnelsrcAgainstKit(benchmark::State& state) {
  const int fps = static_cast<int>(state.range(0));
  Rate kit, copy, src;
  g_copy.assign(kFrameBytes, 0);  // touched once, reused
  std::string error;
  for (auto _ : state) {
    if (!Configure(fps)) {
      state.SkipWithError("the virtual camera refuses the configuration");
      return;
    }
    kit = KitRate(CountFrame);
    copy = KitRate(CopyFrame);
    src = PipelineRate(&error);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(3 * (kWarmUp + kWindow)).count());
  }
  state.counters["offered_fps"] = src.offered;
  state.counters["kit_fps"] = kit.counted;
  state.counters["copy_fps"] = copy.counted;
  state.counters["varnelsrc_fps"] = src.counted;
  state.counters["ratio"] = kit.counted > 0 ? src.counted / kit.counted : 0;
  state.counters["ratio_copy"] = copy.counted > 0 ? src.counted / copy.counted : 0;
}

BENCHMARK(BM_VarnelsrcAgainstKit)
    ->ArgName("fps")
    ->Arg(30)
    ->Arg(60)
    ->Arg(200)
    ->Arg(0)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The plugin of this build, unless the caller points elsewhere.
  setenv("GST_PLUGIN_PATH", VARNEL_GST_PLUGIN_BUILD_DIR, 0);
  gst_init(&argc, &argv);
  GstElementFactory* factory = gst_element_factory_find("varnelsrc");
  if (factory == nullptr) {
    std::fprintf(stderr, "bench_varnelsrc: varnelsrc not found in %s\n",
                 VARNEL_GST_PLUGIN_BUILD_DIR);
    return 1;
  }
  gst_object_unref(factory);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
