// End-to-end benchmarks of snapshots and recordings on the virtual camera,
// each against a baseline measured in the same run:
//  - VarnelSDK_SaveToFile of a 2592 x 1944 BMP at 25 frames per second, against
//    one frame period plus the time of the BMP write itself (goal: at most 1);
//  - sustained recording of 2592 x 1944 frames at 100 frames per second to
//    /dev/shm and to the working directory: frames recorded against frames
//    offered, and against what a plain sequential write of the same frame
//    chunks to the same folder keeps at its rate;
//  - a 2592 x 1944 recording to /dev/shm at the rate where a plain sequential
//    write of its frames takes 0.8 of the frame period (the write measured
//    first in the same run), alone and while JPEG snapshots are taken one
//    after the other: frames recorded / frames offered in each (offered
//    counted by the frame numbers of the frame word), and their difference.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "device/camera_table.h"
#include "platform/platform.h"
#include "snapshot/bmp_writer.h"
#include "video/recording.h"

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
// library with the AVI writer's flush policy (an unbuffered stream, each chunk
// handed to the device as it is written and its pages dropped a window
// behind; no fsync on either side), in seconds.
double PlainWrite(const std::string& path, long bytes, long chunk) {
  std::vector<char> data(static_cast<size_t>(chunk), 0x5A);
  const auto t0 = std::chrono::steady_clock::now();
  FILE* file = std::fopen(path.c_str(), "wb");
  std::setvbuf(file, nullptr, _IONBF, 0);
  platform::WriteBehind writeBehind;
  platform::StartWriteBehind(writeBehind, file, 0);
  for (long done = 0; done < bytes; done += chunk) {
    std::fwrite(data.data(), 1, static_cast<size_t>(std::min(chunk, bytes - done)), file);
    platform::AdvanceWriteBehind(writeBehind, std::min(bytes, done + chunk));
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

// The frame number (frame word) of the latest callback of camera 0.
std::atomic<uint32_t> g_lastFrame{0};
int32_t VARNEL_API NoteFrame(void*, uint32_t value, void*) {
  g_lastFrame.store(value & 0x0FFFFFFFu, std::memory_order_relaxed);
  return 0;
}

// The recorder's own counts of camera 0's last recording.
kit::RecordingCounts RecorderCounts() {
  kit::CameraDevice* camera = kit::FindCamera(0);
  kit::RoiChannel* channel = camera != nullptr ? camera->Channel(0) : nullptr;
  return channel != nullptr ? kit::RecorderCounts(*channel) : kit::RecordingCounts{};
}

// Recordings of one second at 100 frames per second, each beside a plain
// write of one second's frame chunks to the same folder, neither flushed to
// the device; offered frames counted by the frame numbers of the frame word.
// The two alternate which goes first: a volume's page cache is quicker for a
// write that follows the removal of a large file, and neither side may have
// that advantage alone.  kept_vs_plain = frames recorded / frames offered,
// over what a plain write could keep at its rate (at most all): goal >= 0.9.
void BM_SustainedRecording(benchmark::State& state) {
  const std::string dir = state.range(0) == 0 ? "/dev/shm" : ".";
  constexpr double kFps = 100;
  setenv("QEL_SIM_CAMERAS", "type=1,fps=100", 1);
  if (VarnelSDK_Init() != 1 || VarnelSDK_Open(0) != 0 ||
      VarnelSDK_SetCallback(0, 1, NoteFrame, nullptr) != 0 || VarnelSDK_Start(0, nullptr, 0, 1) != 0) {
    state.SkipWithError("camera did not start");
    return;
  }
  const std::string path = dir + "/varnel-bench-recording-" + std::to_string(getpid()) + ".avi";
  const long chunk = 2592L * 1944L * 3L + 8;
  double recorded = 0, offered = 0, writer = 0, plainBytes = 0, plainSeconds = 0, dropped = 0;
  g_lastFrame.store(0);
  bool plainFirst = false;
  for (auto _ : state) {
    auto plain = [&] {
      const long frames = static_cast<long>(kFps);  // one second's frames
      plainSeconds += PlainWrite(path + ".bin", frames * chunk, chunk);
      plainBytes += static_cast<double>(frames * chunk);
    };
    if (plainFirst) plain();
    int32_t recording = 1;
    const uint32_t from = g_lastFrame.load();
    const auto t0 = std::chrono::steady_clock::now();
    if (VarnelSDK_SaveAvi(0, path.c_str(), 0, 1) != 0) {
      state.SkipWithError("SaveAvi failed");
      break;
    }
    while (VarnelSDK_GetCamParameter(0, 24, &recording) == 0 && recording == 1) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double elapsed = Seconds(std::chrono::steady_clock::now() - t0);
    const uint32_t to = g_lastFrame.load();
    const long size = FileSize(path);
    recorded += ReadLe32(path, 140);  // stream length: the frames of every RIFF part
    offered += (to - from) & 0x0FFFFFFFu;
    dropped += static_cast<double>(RecorderCounts().dropped);
    writer += size / elapsed;
    std::remove(path.c_str());
    if (!plainFirst) plain();
    plainFirst = !plainFirst;
    state.SetIterationTime(elapsed);
  }
  VarnelSDK_Close(0);
  const double n = static_cast<double>(state.iterations());
  const double plainFps = plainBytes / chunk / plainSeconds;
  state.counters["recorded_per_offered"] = recorded / offered;
  state.counters["recorder_dropped"] = dropped / n;
  state.counters["writer_MBps"] = writer / n / 1e6;
  state.counters["plain_MBps"] = plainBytes / plainSeconds / 1e6;
  state.counters["plain_fps"] = plainFps;
  state.counters["kept_vs_plain"] = (recorded / offered) / std::min(1.0, plainFps / kFps);
}
BENCHMARK(BM_SustainedRecording)->Arg(0)->Arg(1)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

// One recording of `seconds` on camera 0 (started, callback in mode 1), with
// JPEG snapshots one after the other meanwhile when `snapshots`; frames
// recorded / frames offered while it ran.  `counts` adds the recorder's counts.
double KeptRatio(const std::string& path, int32_t seconds, bool snapshots, int* taken,
                 kit::RecordingCounts* counts) {
  const uint32_t from = g_lastFrame.load();
  if (VarnelSDK_SaveAvi(0, path.c_str(), 0, seconds) != 0) return 0;
  const std::string shot = "/dev/shm/varnel-bench-shot-" + std::to_string(getpid()) + ".jpg";
  int32_t recording = 1;
  while (VarnelSDK_GetCamParameter(0, 24, &recording) == 0 && recording == 1) {
    if (snapshots) {
      if (VarnelSDK_SaveToFile(0, shot.c_str()) == 0) ++*taken;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  const uint32_t to = g_lastFrame.load();
  const double recorded = ReadLe32(path, 140);  // stream length: the frames of every RIFF part
  const kit::RecordingCounts last = RecorderCounts();
  counts->offered += last.offered;
  counts->written += last.written;
  counts->dropped += last.dropped;
  std::remove(path.c_str());
  std::remove(shot.c_str());
  const uint32_t offered = (to - from) & 0x0FFFFFFFu;
  return offered > 0 ? recorded / offered : 0;
}

void BM_RecordingWithSnapshots(benchmark::State& state) {
  const long frameBytes = 2592L * 1944L * 3L;
  const std::string path = "/dev/shm/varnel-bench-snaprec-" + std::to_string(getpid()) + ".avi";
  // The plain write sets the rate: first of 40 frames' chunks, then of as many
  // as one recording of kSeconds at that rate holds (a volume in memory slows
  // down once its file no longer fits the free memory, and the baseline must
  // meet that as the recording does).
  constexpr int32_t kSeconds = 1;
  double write = PlainWrite(path, 40 * (frameBytes + 8), frameBytes + 8) / 40;
  const long frames = std::max(40L, static_cast<long>(std::min(400.0, 0.8 / write) * kSeconds));
  write = PlainWrite(path, frames * (frameBytes + 8), frameBytes + 8) / static_cast<double>(frames);
  const double fps = std::min(400.0, 0.8 / write);
  setenv("QEL_SIM_CAMERAS", ("type=1,fps=" + std::to_string(fps)).c_str(), 1);
  if (VarnelSDK_Init() != 1 || VarnelSDK_Open(0) != 0 ||
      VarnelSDK_SetCallback(0, 1, NoteFrame, nullptr) != 0 || VarnelSDK_Start(0, nullptr, 0, 1) != 0) {
    state.SkipWithError("camera did not start");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double alone = 0, withSnapshots = 0;
  int taken = 0;
  kit::RecordingCounts countsAlone, countsWithSnapshots;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    alone += KeptRatio(path, kSeconds, false, &taken, &countsAlone);
    withSnapshots += KeptRatio(path, kSeconds, true, &taken, &countsWithSnapshots);
    state.SetIterationTime(Seconds(std::chrono::steady_clock::now() - t0));
  }
  VarnelSDK_Close(0);
  const double n = static_cast<double>(state.iterations());
  state.counters["fps"] = fps;
  state.counters["plain_write_ms"] = write * 1e3;
  state.counters["kept_alone"] = alone / n;
  state.counters["kept_with_snapshots"] = withSnapshots / n;
  state.counters["kept_difference"] = (alone - withSnapshots) / n;  // goal: at most 0.02
  state.counters["snapshots"] = taken / n;
  // What the recorder itself saw: frames handed to it and dropped by it (the
  // rest of the frames offered never reached it).
  state.counters["recorder_offered_alone"] = static_cast<double>(countsAlone.offered) / n;
  state.counters["recorder_dropped_alone"] = static_cast<double>(countsAlone.dropped) / n;
  state.counters["recorder_offered_with_snapshots"] = static_cast<double>(countsWithSnapshots.offered) / n;
  state.counters["recorder_dropped_with_snapshots"] = static_cast<double>(countsWithSnapshots.dropped) / n;
}
BENCHMARK(BM_RecordingWithSnapshots)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
