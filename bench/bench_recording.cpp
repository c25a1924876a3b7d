// Long recordings: a whole recording of 2592 x 1944 frames through CAVIFile
// (Open, WriteFrame for every frame, Close) against a plain sequential write of
// the same number of bytes in chunks of one frame chunk, to the same volume,
// alternately in every iteration.  Counters:
//   throughput_ratio  plain write time / recording time over the run (goal >= 0.95)
//   parts             RIFF parts of the recording
//   heap_per_frame    bytes allocated with operator new while recording, a frame,
//   heap_per_recording  and a recording (the writer keeps no record a frame:
//                     the index entries are computed from each part's first
//                     chunk; what it allocates is its file name)
// Arg 0: frames; arg 1: the largest part in MiB (2047 is the real 2 GiB part;
// smaller parts show the cost of many parts); arg 2: volume (0 ., 1 /dev/shm).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "files/test_pattern.h"
#include "platform/platform.h"
#include "video/avi_file.h"

namespace {
std::atomic<uint64_t> g_heapBytes{0};
}  // namespace

void* operator new(std::size_t bytes) {
  g_heapBytes.fetch_add(bytes, std::memory_order_relaxed);
  if (void* p = std::malloc(bytes != 0 ? bytes : 1)) return p;
  throw std::bad_alloc();
}
// The counting operator new takes its memory from malloc, so free is its match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int32_t kWidth = 2592, kHeight = 1944;
const char* const kVolumes[] = {".", "/dev/shm"};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_LongRecording(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const int64_t partBytes = state.range(1) == 2047 ? kit::CAVIFile::kMaxPartBytes : state.range(1) << 20;
  const std::string base = std::string(kVolumes[state.range(2)]) + "/bench_recording_" + std::to_string(getpid());
  const std::string ours = base + ".avi", plain = base + ".bin";
  const int32_t frameBytes = static_cast<int32_t>(kit::CAVIFile::FrameBytes(kWidth, kHeight));
  std::vector<uint8_t> frame(static_cast<std::size_t>(frameBytes));
  kit::CAVIFile::CopyRowsFlippedPadded(filetest::MakePattern(kWidth, kHeight).data(), kWidth, kHeight, frame.data());
  std::vector<uint8_t> chunk(static_cast<std::size_t>(frameBytes) + 8, 0x5A);
  double oursTotal = 0, plainTotal = 0;
  uint64_t heap = 0;
  int parts = 0;
  int64_t fileBytes = 0;
  bool swap = false;
  for (auto _ : state) {
    auto record = [&] {
      const uint64_t heapBefore = g_heapBytes.load();
      const auto t0 = std::chrono::steady_clock::now();
      kit::CAVIFile avi(partBytes);
      if (!avi.Open(ours.c_str(), kWidth, kHeight, 25, 10)) std::abort();
      for (int n = 0; n < frames; ++n) {
        if (avi.WouldOverflow(frameBytes) || !avi.WriteFrame(frame.data(), frameBytes)) std::abort();
      }
      if (!avi.Close(frameBytes)) std::abort();
      const double s = Seconds(t0);
      heap += g_heapBytes.load() - heapBefore;
      parts = avi.PartCount();
      oursTotal += s;
      return s;
    };
    // The size of the recording just made; the file goes before the plain
    // write, so that neither runs beside the other's bytes.
    auto measureAndRemove = [&] {
      std::FILE* f = std::fopen(ours.c_str(), "rb");
      if (f != nullptr) {
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        if (size > 0) fileBytes = size;
        std::fclose(f);
      }
      std::remove(ours.c_str());
    };
    auto write = [&] {
      const int64_t bytes = fileBytes > 0 ? fileBytes : static_cast<int64_t>(frames) * (frameBytes + 8);
      const auto t0 = std::chrono::steady_clock::now();
      std::FILE* out = std::fopen(plain.c_str(), "wb");
      if (out == nullptr) std::abort();
      std::setvbuf(out, nullptr, _IONBF, 0);
      // The writer's flush policy: each chunk handed to the device as it is
      // written, its pages dropped a window behind.
      platform::WriteBehind writeBehind;
      platform::StartWriteBehind(writeBehind, out, 0);
      for (int64_t left = bytes; left > 0; left -= static_cast<int64_t>(chunk.size())) {
        const std::size_t n = left < static_cast<int64_t>(chunk.size()) ? static_cast<std::size_t>(left) : chunk.size();
        if (std::fwrite(chunk.data(), 1, n, out) != n) std::abort();
        platform::AdvanceWriteBehind(writeBehind, bytes - left + static_cast<int64_t>(n));
      }
      std::fclose(out);
      plainTotal += Seconds(t0);
      std::remove(plain.c_str());
    };
    double s = 0;
    if (swap) {
      write();
      s = record();
      measureAndRemove();
    } else {
      s = record();
      measureAndRemove();
      write();
    }
    swap = !swap;
    state.SetIterationTime(s);
  }
  state.counters["throughput_ratio"] = oursTotal > 0 ? plainTotal / oursTotal : 0;
  state.counters["parts"] = parts;
  state.counters["heap_per_frame"] = static_cast<double>(heap) / (static_cast<double>(frames) * state.iterations());
  state.counters["heap_per_recording"] = static_cast<double>(heap) / static_cast<double>(state.iterations());
  state.counters["GB"] = static_cast<double>(fileBytes) / 1e9;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frames) * (frameBytes + 8));
  state.SetLabel(kVolumes[state.range(2)]);
}
// 200 frames: 3 GB, two real parts; the same in parts of 64 MiB (48 parts).
BENCHMARK(BM_LongRecording)
    ->Args({200, 2047, 1})
    ->Args({200, 64, 1})
    ->Args({200, 2047, 0})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
