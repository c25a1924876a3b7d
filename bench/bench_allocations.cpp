// Heap allocations per frame in steady state on the virtual camera, counted by
// a replaced allocator: this program defines malloc, calloc, realloc and the
// aligned forms (forwarding to the C library's own), so every allocation of
// the process is counted: the kit's, the C++ library's (operator new), libjpeg's,
// libtiff's and the virtual camera's.
//
// One camera, 640 x 480 at 250 frames per second, 8- or 16-bit colour, with a
// callback in callback mode 1; with and without a recording to /dev/shm.  The
// window counted starts 0.4 s after the start (and after the recording began)
// and lasts 1.5 s.  Counter allocations_per_frame: allocations in the window /
// frames offered in it (by the frame numbers of the frame word); the goal is 0.
// Baseline in the same run: the same window with the camera stopped
// (allocations_idle: what the process allocates with no frames at all), and
// the allocations of the start itself and its first 0.4 s (allocations_at_start,
// which shows that the counting works).
//
// BM_AllocationsPerRecording counts what one recording allocates as a whole.
//
// Only the public interface is used.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "VarnelSDK.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {
std::atomic<uint64_t> g_allocations{0};
std::atomic<uint64_t> g_allocatedBytes{0};
inline void Counted(size_t bytes) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  g_allocatedBytes.fetch_add(bytes, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
  Counted(size);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  Counted(count * size);
  return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
  Counted(size);
  return __libc_realloc(pointer, size);
}
void* memalign(size_t alignment, size_t size) {
  Counted(size);
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
  Counted(size);
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, size_t alignment, size_t size) {
  Counted(size);
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *result = p;
  return 0;
}
}

namespace {

std::atomic<uint32_t> g_lastFrame{0};
int32_t VARNEL_API Note(void*, uint32_t value, void*) {
  g_lastFrame.store(value & 0x0FFFFFFFu, std::memory_order_relaxed);
  return 0;
}

void BM_AllocationsPerFrame(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const bool record = state.range(1) != 0;
  setenv("QEL_SIM_CAMERAS", ("type=1,fps=250,bits=" + std::to_string(bits)).c_str(), 1);
  ResolutionRecord window = {1, 640, 480, 0, 0};
  if (VarnelSDK_Init() != 1 || VarnelSDK_Open(0) != 0 || VarnelSDK_SetResolution(0, &window) != 0 ||
      VarnelSDK_SetCallback(0, 1, Note, nullptr) != 0) {
    state.SkipWithError("camera did not open");
    return;
  }
  const std::string avi = "/dev/shm/bench_allocations_" + std::to_string(getpid()) + ".avi";
  double perFrame = 0, idle = 0, frames = 0, atStart = 0;
  for (auto _ : state) {
    // Baseline: the camera stopped, the same window.
    uint64_t a0 = g_allocations.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    idle += static_cast<double>(g_allocations.load() - a0);

    const uint64_t s0 = g_allocations.load();
    if (VarnelSDK_Start(0, nullptr, 0, 1) != 0 ||
        (record && VarnelSDK_SaveAvi(0, avi.c_str(), 0, 3) != 0)) {
      state.SkipWithError("start or recording failed");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    atStart += static_cast<double>(g_allocations.load() - s0);
    const uint32_t f0 = g_lastFrame.load();
    a0 = g_allocations.load();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const uint64_t counted = g_allocations.load() - a0;
    const uint32_t offered = (g_lastFrame.load() - f0) & 0x0FFFFFFFu;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    int32_t recording = 0;
    if (record && (VarnelSDK_GetCamParameter(0, 24, &recording) != 0 || recording != 1)) {
      state.SkipWithError("the recording ended inside the window");
    }
    VarnelSDK_Stop(0);
    std::remove(avi.c_str());
    frames += offered;
    perFrame += offered > 0 ? static_cast<double>(counted) / offered : 0;
  }
  VarnelSDK_Close(0);
  const double n = static_cast<double>(state.iterations());
  state.counters["allocations_per_frame"] = perFrame / n;
  state.counters["allocations_idle"] = idle / n;
  state.counters["allocations_at_start"] = atStart / n;  // > 0: the counting works
  state.counters["frames_in_window"] = frames / n;
  state.SetLabel(record ? "callback + recording" : "callback");
}
BENCHMARK(BM_AllocationsPerFrame)
    ->ArgsProduct({{8, 16}, {0, 1}})
    ->ArgNames({"bits", "record"})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Allocations of a whole recording: 2592 x 1944 at 20 frames per second, with
// a callback, three recordings of one second one after the other to /dev/shm.
// The first recording of a frame size may allocate its frame buffers; the
// counters are those of the second and third (from SaveAvi to the state's
// end): bytes_per_recording (goal: far below one frame of 15.1 MB) and
// allocations_per_recording.  first_recording_bytes is the first one's, the
// baseline in the same run.
void BM_AllocationsPerRecording(benchmark::State& state) {
  setenv("QEL_SIM_CAMERAS", "type=1,fps=20", 1);
  if (VarnelSDK_Init() != 1 || VarnelSDK_Open(0) != 0 || VarnelSDK_SetCallback(0, 1, Note, nullptr) != 0 ||
      VarnelSDK_Start(0, nullptr, 0, 1) != 0) {
    state.SkipWithError("camera did not start");
    return;
  }
  const std::string avi = "/dev/shm/bench_allocations_rec_" + std::to_string(getpid()) + ".avi";
  // One recording to its end; its allocations and bytes.
  auto record = [&](uint64_t* allocations, uint64_t* bytes) {
    const uint64_t a0 = g_allocations.load(), b0 = g_allocatedBytes.load();
    if (VarnelSDK_SaveAvi(0, avi.c_str(), 0, 1) != 0) return false;
    int32_t recording = 1;
    while (VarnelSDK_GetCamParameter(0, 24, &recording) == 0 && recording == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    *allocations = g_allocations.load() - a0;
    *bytes = g_allocatedBytes.load() - b0;
    std::remove(avi.c_str());
    return true;
  };
  double first = 0, later = 0, laterAllocations = 0, n = 0;
  for (auto _ : state) {
    uint64_t allocations = 0, bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    if (!record(&allocations, &bytes)) {
      state.SkipWithError("SaveAvi failed");
      break;
    }
    first += static_cast<double>(bytes);
    for (int i = 0; i < 2; ++i) {
      if (!record(&allocations, &bytes)) {
        state.SkipWithError("SaveAvi failed");
        break;
      }
      later += static_cast<double>(bytes);
      laterAllocations += static_cast<double>(allocations);
      n += 1;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  VarnelSDK_Close(0);
  state.counters["first_recording_bytes"] = first / static_cast<double>(state.iterations());
  state.counters["bytes_per_recording"] = n > 0 ? later / n : 0;
  state.counters["allocations_per_recording"] = n > 0 ? laterAllocations / n : 0;
}
BENCHMARK(BM_AllocationsPerRecording)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
