// End-to-end benchmarks of snapshots and recordings on the virtual camera,
// each against a baseline measured in the same run:
//  - VarnelSDK_SaveToFile of a 2592 x 1944 BMP at 25 frames per second, against
//    one frame period plus the time of the BMP write itself (goal: at most 1);
//  - sustained recording of 2592 x 1944 frames at the camera's highest rate to
//    /dev/shm and to the working directory: frames recorded against frames
//    offered, and the writer's bytes per second against a plain sequential
//    write of the same size to the same folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "snapshot/bmp_writer.h"

namespace {

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

int32_t ReadLe32(const std::string& path, long offset) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(offset);
  unsigned char b[4] = {};
  in.read(reinterpret_cast<char*>(b), 4);
  return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24);
}

long FileSize(const std::string& path) {
  struct stat info = {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : 0;
}

// A plain sequential write of `bytes` in chunks of `chunk` through the C
// library, as the AVI writer does (no fsync on either side), in seconds.
double PlainWrite(const std::string& path, long bytes, long chunk) {
  std::vector<char> data(static_cast<size_t>(chunk), 0x5A);
  const auto t0 = std::chrono::steady_clock::now();
  FILE* file = std::fopen(path.c_str(), "wb");
  for (long done = 0; done < bytes; done += chunk) {
    std::fwrite(data.data(), 1, static_cast<size_t>(std::min(chunk, bytes - done)), file);
  }
  std::fclose(file);
  const double s = Seconds(std::chrono::steady_clock::now() - t0);
  std::remove(path.c_str());
  return s;
}

void BM_SaveToFileAt25Fps(benchmark::State& state) {
  setenv("QEL_SIM_CAMERAS", "type=1,fps=25", 1);
  if (VarnelSDK_Init() != 1 || VarnelSDK_Open(0) != 0 || VarnelSDK_Start(0, nullptr, 0, 0) != 0) {
    state.SkipWithError("camera did not start");
    return;
  }
  const std::string path = "/dev/shm/varnel-bench-snapshot.bmp";
  std::vector<uint8_t> frame(2592u * 1944u * 3u, 0x33);
  double save = 0, baseline = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const int32_t result = VarnelSDK_SaveToFile(0, path.c_str());
    auto t1 = std::chrono::steady_clock::now();
    kit::WriteBmpFile(path.c_str(), frame.data(), 2592, 1944);
    auto t2 = std::chrono::steady_clock::now();
    if (result != 0) state.SkipWithError("SaveToFile failed");
    save += Seconds(t1 - t0);
    baseline += 0.040 + Seconds(t2 - t1);
    state.SetIterationTime(Seconds(t1 - t0));
  }
  state.counters["ratio_to_period_plus_write"] = save / baseline;
  std::remove(path.c_str());
  VarnelSDK_Close(0);
}
BENCHMARK(BM_SaveToFileAt25Fps)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_SustainedRecording(benchmark::State& state) {
  const std::string dir = state.range(0) == 0 ? "/dev/shm" : ".";
  setenv("QEL_SIM_CAMERAS", "type=1,fps=100", 1);
  if (VarnelSDK_Init() != 1 || VarnelSDK_Open(0) != 0 || VarnelSDK_Start(0, nullptr, 0, 0) != 0) {
    state.SkipWithError("camera did not start");
    return;
  }
  const std::string path = dir + "/varnel-bench-recording.avi";
  double recorded = 0, offered = 0, writer = 0, plain = 0;
  for (auto _ : state) {
    int32_t goodBefore = 0, goodAfter = 0, recording = 1;
    VarnelSDK_GetGoodFrames(0, &goodBefore);
    const auto t0 = std::chrono::steady_clock::now();
    if (VarnelSDK_SaveAvi(0, path.c_str(), 0, 1) != 0) {  // 1.5 GB: below the 2 GiB file limit
      state.SkipWithError("SaveAvi failed");
      break;
    }
    while (VarnelSDK_GetCamParameter(0, 24, &recording) == 0 && recording == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double elapsed = Seconds(std::chrono::steady_clock::now() - t0);
    VarnelSDK_GetGoodFrames(0, &goodAfter);
    const long size = FileSize(path);
    recorded += ReadLe32(path, 48);
    offered += goodAfter - goodBefore;
    writer += size / elapsed;
    std::remove(path.c_str());
    plain += size / PlainWrite(path, size, 2592L * 1944L * 3L + 8);
    state.SetIterationTime(elapsed);
  }
  state.counters["recorded_per_offered"] = recorded / offered;
  state.counters["writer_MBps"] = writer / state.iterations() / 1e6;
  state.counters["plain_MBps"] = plain / state.iterations() / 1e6;
  state.counters["ratio_to_plain_write"] = writer / plain;
  VarnelSDK_Close(0);
}
BENCHMARK(BM_SustainedRecording)->Arg(0)->Arg(1)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
