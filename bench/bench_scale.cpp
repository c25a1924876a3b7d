// The scale axis on the virtual camera: N cameras (1, 4, 10) of 2592 x 1944 at
// 30 or 60 frames per second, 8- or 16-bit, each with a callback in callback
// mode 1, the first two also recording to /dev/shm.  Printed per run:
//   delivered_min      frames the worst camera's callback got / frames it was
//                      offered (counted by the frame numbers of the frame word)
//   recorded_min       frames in the worse recording / frames offered while it ran
//   cores              CPU of the whole process / wall time
//   cores_baseline     the same cameras without the processing path (callback
//                      mode 0, no display), measured first in the same run:
//                      the virtual camera's own work and the bare callbacks
//   kit_cores          cores - cores_baseline
//   callbacks_*        the same cameras in callback mode 1 with callbacks only
//                      (no recording): delivered_min and kit cores over the
//                      baseline (what the processing path costs when nothing
//                      but the callbacks takes the frames)
//   frame_GBps         bytes of the frames offered per second
//   memcpy_GBps        a memcpy of one 2592 x 1944 x 3 frame measured in the
//                      same run; traffic_to_bound = frame_GBps / memcpy_GBps
//
// Only the public interface is used.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "VarnelSDK.h"

namespace {

constexpr int32_t kWidth = 2592;
constexpr int32_t kHeight = 1944;
constexpr int kRecording = 2;  // cameras 0 and 1 record
constexpr double kSeconds = 2.0;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}
double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// What a camera's callback saw: frames, and the first and latest frame number.
struct Seen {
  std::atomic<int64_t> frames{0};
  std::atomic<uint32_t> first{0};
  std::atomic<uint32_t> last{0};
  void Reset() {
    frames.store(0);
    first.store(0);
    last.store(0);
  }
};
Seen g_seen[10];

int32_t VARNEL_API Count(void*, uint32_t value, void* context) {
  Seen& seen = *static_cast<Seen*>(context);
  const uint32_t number = value & 0x0FFFFFFFu;
  if (number == 0) return 0;
  if (seen.first.load(std::memory_order_relaxed) == 0) seen.first.store(number, std::memory_order_relaxed);
  seen.last.store(number, std::memory_order_relaxed);
  seen.frames.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

uint32_t ReadLe32(const std::string& path, long offset) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(offset);
  unsigned char b[4] = {};
  in.read(reinterpret_cast<char*>(b), 4);
  return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
}

double MemcpyGBps() {
  const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * 3;
  std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    best = std::min(best, Seconds(std::chrono::steady_clock::now() - t0));
  }
  return 2.0 * bytes / best / 1e9;  // read + write
}

struct Phase {
  double cores = 0;
  double deliveredMin = 1;
  double recordedMin = 1;
  double offeredPerSecond = 0;
};

enum class Use { kBaseline, kCallbacks, kRecording };

// Runs the cameras for kSeconds: kBaseline in callback mode 0 without display
// (no processing path), the others in callback mode 1, kRecording with the
// first cameras recording.
Phase RunPhase(int cameras, Use use, benchmark::State& state) {
  const bool processing = use != Use::kBaseline;
  Phase phase;
  for (int i = 0; i < cameras; ++i) {
    g_seen[i].Reset();
    if (VarnelSDK_SetCallback(i, processing ? 1 : 0, Count, &g_seen[i]) != 0 ||
        VarnelSDK_Start(i, nullptr, 0, 1) != 0) {
      state.SkipWithError("camera did not start");
      return phase;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // settle
  std::vector<std::string> files;
  std::vector<uint32_t> recordFrom(kRecording, 0), recordTo(kRecording, 0);
  const int recorders = use == Use::kRecording ? std::min(cameras, kRecording) : 0;
  for (int i = 0; i < recorders; ++i) {
    files.push_back("/dev/shm/bench_scale_" + std::to_string(getpid()) + "_" + std::to_string(i) + ".avi");
    recordFrom[i] = g_seen[i].last.load();
    if (VarnelSDK_SaveAvi(i, files[i].c_str(), 0, static_cast<int32_t>(kSeconds)) != 0) {
      state.SkipWithError("SaveAvi failed");
    }
  }
  std::vector<uint32_t> first(cameras), last(cameras);
  std::vector<int64_t> frames0(cameras);
  for (int i = 0; i < cameras; ++i) {
    first[i] = g_seen[i].last.load();
    frames0[i] = g_seen[i].frames.load();
  }
  const double c0 = ProcessCpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<bool> done(recorders, false);
  while (Seconds(std::chrono::steady_clock::now() - t0) < kSeconds + 0.2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < recorders; ++i) {
      int32_t recording = 1;
      if (!done[i] && VarnelSDK_GetCamParameter(i, 24, &recording) == 0 && recording != 1) {
        recordTo[i] = g_seen[i].last.load();
        done[i] = true;
      }
    }
  }
  const double wall = Seconds(std::chrono::steady_clock::now() - t0);
  phase.cores = (ProcessCpuSeconds() - c0) / wall;
  double offered = 0;
  for (int i = 0; i < cameras; ++i) {
    last[i] = g_seen[i].last.load();
    const double got = static_cast<double>(g_seen[i].frames.load() - frames0[i]);
    const double offeredHere = static_cast<double>((last[i] - first[i]) & 0x0FFFFFFFu);
    offered += offeredHere;
    if (offeredHere > 0) phase.deliveredMin = std::min(phase.deliveredMin, got / offeredHere);
  }
  phase.offeredPerSecond = offered / wall;
  for (int i = 0; i < cameras; ++i) VarnelSDK_Stop(i);
  for (int i = 0; i < recorders; ++i) {
    if (!done[i]) recordTo[i] = last[i];
    const double offeredHere = static_cast<double>((recordTo[i] - recordFrom[i]) & 0x0FFFFFFFu);
    const double recorded = ReadLe32(files[i], 48);
    if (offeredHere > 0) phase.recordedMin = std::min(phase.recordedMin, recorded / offeredHere);
    std::remove(files[i].c_str());
  }
  return phase;
}

void BM_Scale(benchmark::State& state) {
  const int cameras = static_cast<int>(state.range(0));
  const int fps = static_cast<int>(state.range(1));
  const int bits = static_cast<int>(state.range(2));
  std::string config;
  for (int i = 0; i < cameras; ++i) {
    if (i) config += ";";
    config += "type=1,fps=" + std::to_string(fps) + ",bits=" + std::to_string(bits);
  }
  setenv("QEL_SIM_CAMERAS", config.c_str(), 1);
  if (VarnelSDK_Init() != cameras) {  // the number of cameras found
    state.SkipWithError("Init failed");
    return;
  }
  for (int i = 0; i < cameras; ++i) {
    if (VarnelSDK_Open(i) != 0) {
      state.SkipWithError("Open failed");
      return;
    }
  }
  const double memcpyGBps = MemcpyGBps();
  Phase baseline, callbacks, kit;
  for (auto _ : state) {
    baseline = RunPhase(cameras, Use::kBaseline, state);
    callbacks = RunPhase(cameras, Use::kCallbacks, state);
    kit = RunPhase(cameras, Use::kRecording, state);
    state.SetIterationTime(kSeconds);
  }
  for (int i = 0; i < cameras; ++i) VarnelSDK_Close(i);
  const double frameBytes = static_cast<double>(kWidth) * kHeight * 3 * (bits == 16 ? 2 : 1);
  state.counters["delivered_min"] = kit.deliveredMin;
  state.counters["recorded_min"] = kit.recordedMin;
  state.counters["cores"] = kit.cores;
  state.counters["cores_baseline"] = baseline.cores;
  state.counters["kit_cores"] = kit.cores - baseline.cores;
  state.counters["callbacks_delivered_min"] = callbacks.deliveredMin;
  state.counters["callbacks_kit_cores"] = callbacks.cores - baseline.cores;
  state.counters["frame_GBps"] = kit.offeredPerSecond * frameBytes / 1e9;
  state.counters["memcpy_GBps"] = memcpyGBps;
  state.counters["traffic_to_bound"] = kit.offeredPerSecond * frameBytes / 1e9 / memcpyGBps;
}
BENCHMARK(BM_Scale)
    ->ArgsProduct({{1, 4, 10}, {30, 60}, {8, 16}})
    ->ArgNames({"cameras", "fps", "bits"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
