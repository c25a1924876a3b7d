// Benchmarks of the acquisition path, each against a baseline measured in the
// same run:
//  - Reduce16To8 on a 2592 x 1944 colour frame against a streaming pass that
//    reads the same 2n bytes and writes n bytes with non-temporal stores (the
//    machine's memory-bandwidth bound for this work);
//  - the latency from a delivery to the processing thread taking the frame,
//    with the event wait and with 1 ms polling (median and 99th percentile);
//  - the latency from a delivery to the application's callback in callback
//    modes 0 and 1 side by side, at 30 and 1000 frames a second, and from a delivery to
//    the processing pass while a slow callback runs (mode 1);
//  - the CPU that a started camera's processing thread uses with no frames.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "acquisition/frame_callbacks.h"
#include "acquisition/processing_thread.h"
#include "acquisition/reduce.h"
#include "device/camera_table.h"
#include "device/camera_device.h"

namespace {

constexpr int32_t kWidth = 2592;
constexpr int32_t kHeight = 1944;
constexpr size_t kSamples = static_cast<size_t>(kWidth) * kHeight * 3;

struct AlignedFree {
  void operator()(uint8_t* p) const { std::free(p); }
};
std::unique_ptr<uint8_t, AlignedFree> AlignedBuffer(size_t bytes) {
  auto* p = static_cast<uint8_t*>(std::aligned_alloc(64, (bytes + 63) / 64 * 64));
  std::memset(p, 0x5A, bytes);
  return std::unique_ptr<uint8_t, AlignedFree>(p);
}

// Reads 2n bytes, writes n bytes with cache-bypassing stores: no work beyond
// moving the bytes.
void StreamingBound(const uint8_t* source, uint8_t* destination, size_t n) {
#if defined(__SSE2__)
  for (size_t i = 0; i + 16 <= n; i += 16) {
    __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
    __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(source + 2 * i + 16));
    _mm_stream_si128(reinterpret_cast<__m128i*>(destination + i), _mm_or_si128(a, b));
  }
  _mm_sfence();
#else
  for (size_t i = 0; i < n; ++i) destination[i] = source[2 * i] | source[2 * i + 1];
#endif
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_Reduce16To8VersusBandwidth(benchmark::State& state) {
  auto source = AlignedBuffer(kSamples * 2);
  auto destination = AlignedBuffer(kSamples);
  double reduce = 0, bound = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    StreamingBound(source.get(), destination.get(), kSamples);
    auto t1 = std::chrono::steady_clock::now();
    kit::Reduce16To8(source.get(), destination.get(), kWidth, kHeight, 3, kWidth * 6, kWidth * 3);
    auto t2 = std::chrono::steady_clock::now();
    bound += Seconds(t1 - t0);
    reduce += Seconds(t2 - t1);
    state.SetIterationTime(Seconds(t2 - t1));
    benchmark::DoNotOptimize(destination.get()[kSamples / 2]);
  }
  state.counters["reduce_GBps_in"] = kSamples * 2.0 * state.iterations() / reduce / 1e9;
  state.counters["bound_GBps_in"] = kSamples * 2.0 * state.iterations() / bound / 1e9;
  state.counters["ratio_to_bound"] = bound / reduce;  // goal: at least 0.85
}
BENCHMARK(BM_Reduce16To8VersusBandwidth)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A camera record in the table with a running processing thread; deliveries
// are made by calling the kit's callback as the library's thread would.
struct ProcessingRig {
  explicit ProcessingRig(kit::FrameWait wait, int32_t index = 7, int32_t width = 64,
                         int32_t height = 64)
      : index(index), pixels(static_cast<size_t>(width) * height * 3, 0x40) {
    kit::SetFrameWait(wait);
    device = kit::InstallCamera(index, std::make_unique<kit::CameraDevice>(index));
    device->Channel(0)->width.store(width);
    device->Channel(0)->height.store(height);
    frame = pixels.data();
    kit::StartProcessingThread(*device);
  }
  ~ProcessingRig() {
    kit::StopProcessingThread(*device);
    kit::RemoveCamera(index);
    kit::SetFrameWait(kit::FrameWait::kEvent);
  }
  int32_t index;
  kit::CameraDevice* device;
  std::vector<uint8_t> pixels;
  uint8_t* frame = nullptr;
};

void MeasureLatency(benchmark::State& state, kit::FrameWait wait) {
  ProcessingRig rig(wait);
  std::vector<double> latencies;
  for (auto _ : state) {
    // Frames come at irregular moments, as a camera's do.
    std::this_thread::sleep_for(std::chrono::microseconds(1500 + (latencies.size() * 7919) % 2000));
    const uint32_t before = rig.device->acquisition.framesProcessed.load();
    auto t0 = std::chrono::steady_clock::now();
    kit::ProcessingFrameCallback(rig.frame, 1, kit::CameraContext(7));
    while (rig.device->acquisition.framesProcessed.load() == before) {
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    latencies.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_ms"] = latencies[latencies.size() / 2] / 1000.0;
  state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100] / 1000.0;
}

void BM_DeliveryToProcessingEvent(benchmark::State& state) {
  MeasureLatency(state, kit::FrameWait::kEvent);
}
void BM_DeliveryToProcessingPolling(benchmark::State& state) {
  MeasureLatency(state, kit::FrameWait::kPolling);
}
BENCHMARK(BM_DeliveryToProcessingEvent)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeliveryToProcessingPolling)->UseManualTime()->Iterations(500)->Unit(benchmark::kMicrosecond);

// Delivery to the application's callback in callback mode 0 (from the direct
// path) and 1 (from the processing path, which also hands the frame to the
// processing thread and wakes it), measured side by side: two camera records,
// one in each mode, take frames in turn, so that both meet the same machine
// state.  Each camera's frames a full frame period apart at 30 frames a
// second (the processing thread asleep between frames), and 1 ms apart as at
// 1000 frames a second (640 x 480); argument: the period in µs.  Counters: the medians and
// 99th percentiles of each mode, and mode1_per_mode0, the ratio of the
// medians (goal: at most 2).
std::atomic<int64_t> g_calledAt{0};
int32_t VARNEL_API StampCall(void*, uint32_t, void*) {
  g_calledAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
  return 0;
}

void BM_DeliveryToCallback(benchmark::State& state) {
  const int64_t periodUs = state.range(0);
  // The full frame at 30 frames a second, 640 x 480 at 1000.
  const int32_t width = periodUs > 10000 ? kWidth : 640, height = periodUs > 10000 ? kHeight : 480;
  ProcessingRig direct(kit::FrameWait::kEvent, 7, width, height);
  ProcessingRig processing(kit::FrameWait::kEvent, 8, width, height);
  ProcessingRig* rigs[2] = {&direct, &processing};
  for (int32_t mode : {0, 1}) {
    rigs[mode]->device->acquisition.callbackMode.store(mode);
    rigs[mode]->device->acquisition.callbacks.Set(0, {StampCall, nullptr});
    rigs[mode]->device->Channel(0)->callbackEnabled.store(1);
  }
  std::vector<double> latencies[2];
  auto next = std::chrono::steady_clock::now();
  int64_t frame = 0;
  for (auto _ : state) {
    double total = 0;
    for (int32_t mode : {0, 1}) {
      // Each camera's frames at the period, a little irregular as a camera's
      // are; the two cameras' frames half a period apart.
      next += std::chrono::microseconds(periodUs / 2 + (frame++ * 7919) % 200 - 100);
      std::this_thread::sleep_until(next);
      const auto t0 = std::chrono::steady_clock::now();
      if (mode == 0) {
        kit::DirectFrameCallback(direct.frame, 1, kit::CameraContext(direct.index));
      } else {
        kit::ProcessingFrameCallback(processing.frame, 1, kit::CameraContext(processing.index));
      }
      const double us = std::chrono::duration<double, std::micro>(
                            std::chrono::steady_clock::duration(g_calledAt.load()) -
                            t0.time_since_epoch())
                            .count();
      latencies[mode].push_back(us);
      total += us;
    }
    state.SetIterationTime(total / 1e6);
  }
  for (int32_t mode : {0, 1}) {
    std::vector<double>& l = latencies[mode];
    std::sort(l.begin(), l.end());
    const std::string name = "mode" + std::to_string(mode);
    state.counters[name + "_median_us"] = l[l.size() / 2];
    state.counters[name + "_p99_us"] = l[l.size() * 99 / 100];
  }
  state.counters["mode1_per_mode0"] =
      latencies[1][latencies[1].size() / 2] / latencies[0][latencies[0].size() / 2];
}
BENCHMARK(BM_DeliveryToCallback)->Arg(33333)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeliveryToCallback)->Arg(1000)->Iterations(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Delivery to the processing thread's pass in mode 1 while the application's
// callback takes 300 µs: the pass must not wait for the callback (median near
// BM_DeliveryToProcessingEvent's, far below 300 µs).  A watcher thread stamps
// the end of each pass.
int32_t VARNEL_API SlowCall(void*, uint32_t, void*) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(300);
  while (std::chrono::steady_clock::now() < end) {
  }
  return 0;
}

void BM_DeliveryToProcessingWithSlowCallback(benchmark::State& state) {
  ProcessingRig rig(kit::FrameWait::kEvent);
  rig.device->acquisition.callbackMode.store(1);
  rig.device->acquisition.callbacks.Set(0, {SlowCall, nullptr});
  rig.device->Channel(0)->callbackEnabled.store(1);
  std::atomic<bool> watching{true};
  std::atomic<int64_t> passEnd{0};
  std::thread watcher([&] {
    uint32_t seen = rig.device->acquisition.framesProcessed.load();
    while (watching.load(std::memory_order_relaxed)) {
      const uint32_t now = rig.device->acquisition.framesProcessed.load();
      if (now != seen) {
        seen = now;
        passEnd.store(std::chrono::steady_clock::now().time_since_epoch().count());
      }
    }
  });
  std::vector<double> latencies;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::microseconds(1500 + (latencies.size() * 7919) % 2000));
    passEnd.store(0);
    const auto t0 = std::chrono::steady_clock::now();
    kit::ProcessingFrameCallback(rig.frame, 1, kit::CameraContext(7));
    while (passEnd.load() == 0) {
    }
    const double us = std::chrono::duration<double, std::micro>(
                          std::chrono::steady_clock::duration(passEnd.load()) - t0.time_since_epoch())
                          .count();
    latencies.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  watching.store(false);
  watcher.join();
  std::sort(latencies.begin(), latencies.end());
  state.counters["median_us"] = latencies[latencies.size() / 2];
  state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
}
BENCHMARK(BM_DeliveryToProcessingWithSlowCallback)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);

double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void MeasureIdleCpu(benchmark::State& state, kit::FrameWait wait) {
  ProcessingRig rig(wait);
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const double c0 = ProcessCpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    wall += Seconds(std::chrono::steady_clock::now() - t0);
    cpu += ProcessCpuSeconds() - c0;
  }
  state.counters["cpu_percent_of_a_core"] = 100.0 * cpu / wall;
}
void BM_IdleCpuEvent(benchmark::State& state) { MeasureIdleCpu(state, kit::FrameWait::kEvent); }
void BM_IdleCpuPolling(benchmark::State& state) { MeasureIdleCpu(state, kit::FrameWait::kPolling); }
BENCHMARK(BM_IdleCpuEvent)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleCpuPolling)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
