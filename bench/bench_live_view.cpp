// Benchmarks of the X11 live view, in an Xvfb of their own whose screen holds
// a whole 2592 x 1944 frame (so that the server copies every pixel):
//  - CopyIn + CopyOut of a 24-bit frame through a surface against a bare
//    XShmPutImage + XSync of a ready 32-bit image of the same size, in the same
//    run.  Drawing is asynchronous, so the surface's time is that of a stream
//    of frames, the wait for the last one included; the time until each
//    frame is on the screen (FinishDrawing after every frame) and that of the
//    conversion alone (CopyIn) are reported too;
//  - 640 x 480 frames drawn per second.
// Without an X server they are skipped with a message.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/live_window.h"
#include "support/x_server_posix.h"

// Xlib's macros after the other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "platform/posix/live_window_x11.h"

namespace {

constexpr int32_t kWidth = 2592;
constexpr int32_t kHeight = 1944;
constexpr int kFramesPerRound = 50;  // a stream: long enough for its steady state

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::optional<testsupport::XServer> g_server;

std::vector<uint8_t> Frame(int32_t width, int32_t height) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  return frame;
}

// A shown window of the kit's with a surface, as the live view has them.
struct LiveView {
  LiveView(int32_t width, int32_t height) {
    void* module = nullptr;
    platform::RegisterLiveWindowClass("VarnelSDK Bench", &module);
    window = platform::CreateLiveWindow("VarnelSDK Bench", "Bench", module, width, height);
    if (window == nullptr) return;
    platform::ShowLiveWindow(window);
    surface = platform::CreateSurface(window, width, height);
  }
  ~LiveView() {
    platform::DestroySurface(surface);
    if (window != nullptr) platform::DestroyLiveWindow(window);
  }
  void* window = nullptr;
  platform::Surface* surface = nullptr;
};

// A 32-bit shared image put into the window with nothing else done: what the
// server's copy of a frame costs by itself.
class BarePut {
 public:
  explicit BarePut(void* window)
      : display_(XOpenDisplay(nullptr)),
        window_(static_cast<Window>(reinterpret_cast<uintptr_t>(window))) {
    if (display_ == nullptr || !XShmQueryExtension(display_)) return;
    const int screen = DefaultScreen(display_);
    image_ = XShmCreateImage(display_, DefaultVisual(display_, screen),
                             DefaultDepth(display_, screen), ZPixmap, nullptr, &segment_, kWidth,
                             kHeight);
    if (image_ == nullptr) return;
    segment_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * kHeight,
                            IPC_CREAT | 0600);
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    segment_.readOnly = False;
    XShmAttach(display_, &segment_);
    XSync(display_, False);
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    std::memset(image_->data, 0x5A, static_cast<size_t>(image_->bytes_per_line) * kHeight);
    ready_ = true;
  }
  ~BarePut() {
    if (ready_) {
      XShmDetach(display_, &segment_);
      XSync(display_, False);
      shmdt(segment_.shmaddr);
    }
    if (image_ != nullptr) {
      image_->data = nullptr;
      XDestroyImage(image_);
    }
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool ready() const { return ready_; }
  void Put() {
    XShmPutImage(display_, window_, DefaultGC(display_, DefaultScreen(display_)), image_, 0, 0, 0,
                 0, kWidth, kHeight, False);
    XSync(display_, False);
  }

 private:
  Display* display_;
  Window window_;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
  bool ready_ = false;
};

void BM_CopyInOutVersusBarePut(benchmark::State& state) {
  LiveView view(kWidth, kHeight);
  BarePut bare(view.window);
  if (view.surface == nullptr || !bare.ready() || !platform::x11::UsesSharedMemory(view.surface)) {
    state.SkipWithError("no window, surface or MIT-SHM image");
    return;
  }
  const std::vector<uint8_t> frame = Frame(kWidth, kHeight);
  double bareTime = 0, surfaceTime = 0, syncedTime = 0, copyInTime = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kFramesPerRound; ++i) bare.Put();
    auto t1 = Clock::now();
    for (int i = 0; i < kFramesPerRound; ++i) {
      platform::CopyIn(view.surface, frame.data(), kWidth, kHeight);
      platform::CopyOut(view.surface, 0, 0, kWidth, kHeight);
    }
    platform::x11::FinishDrawing(view.surface);
    auto t2 = Clock::now();
    for (int i = 0; i < kFramesPerRound; ++i) {
      platform::CopyIn(view.surface, frame.data(), kWidth, kHeight);
      platform::CopyOut(view.surface, 0, 0, kWidth, kHeight);
      platform::x11::FinishDrawing(view.surface);
    }
    auto t3 = Clock::now();
    for (int i = 0; i < kFramesPerRound; ++i) {
      platform::CopyIn(view.surface, frame.data(), kWidth, kHeight);
    }
    auto t4 = Clock::now();
    bareTime += Seconds(t1 - t0);
    surfaceTime += Seconds(t2 - t1);
    syncedTime += Seconds(t3 - t2);
    copyInTime += Seconds(t4 - t3);
    frames += kFramesPerRound;
    state.SetIterationTime(Seconds(t2 - t1));
  }
  state.counters["bare_put_ms"] = 1000 * bareTime / frames;
  state.counters["copy_in_out_ms"] = 1000 * surfaceTime / frames;
  state.counters["ratio_to_bare"] = surfaceTime / bareTime;  // goal: at most 1.2
  state.counters["each_frame_finished_ms"] = 1000 * syncedTime / frames;
  state.counters["finished_ratio_to_bare"] = syncedTime / bareTime;
  state.counters["copy_in_alone_ms"] = 1000 * copyInTime / frames;  // the conversion
}
// An iteration: kFramesPerRound frames of each kind; its time: the surface's.
BENCHMARK(BM_CopyInOutVersusBarePut)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_FramesPerSecond640x480(benchmark::State& state) {
  LiveView view(640, 480);
  if (view.surface == nullptr) {
    state.SkipWithError("no window or surface");
    return;
  }
  const std::vector<uint8_t> frame = Frame(640, 480);
  double time = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kFramesPerRound; ++i) {
      platform::CopyIn(view.surface, frame.data(), 640, 480);
      platform::CopyOut(view.surface, 0, 0, 640, 480);
    }
    platform::x11::FinishDrawing(view.surface);
    const double round = Seconds(Clock::now() - t0);
    time += round;
    frames += kFramesPerRound;
    state.SetIterationTime(round);
  }
  state.counters["frames_per_second"] = frames / time;
}
BENCHMARK(BM_FramesPerSecond640x480)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testsupport::XServer::Options options;
  options.width = kWidth;
  options.height = kHeight;
  g_server.emplace(options);
  if (!g_server->Started()) {
    std::printf("bench_live_view: skipped, no X server: %s\n", g_server->Error().c_str());
    return 0;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_server.reset();
  return 0;
}
