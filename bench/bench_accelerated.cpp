// Benchmarks of the accelerated renderer (render mode 1), 2592 x 1944 frames:
//  - ConvertRows (the kernel this processor runs, and the word reference)
//    against a pass that only writes the same 20 MB of 32-bit output with
//    non-temporal stores, in the same run: ratio_to_streaming_write is the
//    streaming pass's time over ConvertRows' (goal: at least 0.85);
//  - frames presented per second by each renderer into a shown window of
//    the frame's size, in an Xvfb of their own (OpenGL on llvmpipe for render
//    mode 1, the X11 surface for render mode 0), through the channel's
//    DrawFrame as the processing thread calls it; the two alternate in each
//    iteration, so their ratio is of one run;
//  - the upload into the texture by the renderer's path (ConvertRows into
//    a mapped pixel buffer, uploaded as the texture's own 32-bit layout)
//    against the frame's 24-bit rows uploaded as they are (GL_BGR) from the
//    frame's memory and through a pixel buffer, each ended by glFinish, in
//    the same run: bgr_*_to_converted are their times over the renderer's.
// Without an X server the frame-rate benchmarks are skipped with a message.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "display/convert_rows.h"
#include "display/live_view.h"
#include "platform/accelerated.h"
#include "platform/live_window.h"
#include "platform/posix/gl_library.h"
#include "platform/posix/live_window_x11.h"
#include "sensor/roi_channel.h"
#include "support/x_server_posix.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t kWidth = 2592;
constexpr int32_t kHeight = 1944;
constexpr int kFramesPerRound = 20;

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::optional<testsupport::XServer> g_server;

std::vector<uint8_t> Frame(int32_t width, int32_t height) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7 + i / 4096);
  return frame;
}

struct Aligned {
  explicit Aligned(size_t bytes)
      : data(static_cast<uint8_t*>(std::aligned_alloc(64, bytes))), size(bytes) {
    std::memset(data, 0, size);  // pages mapped before the clock runs
  }
  ~Aligned() { std::free(data); }
  uint8_t* data;
  size_t size;
};

// The baseline: every byte of the output written once, past the cache.
void StreamingWrite(uint8_t* target, size_t bytes) {
#if defined(__x86_64__) || defined(__i386__)
  const __m128i value = _mm_set1_epi32(0x00102030);
  auto* out = reinterpret_cast<__m128i*>(target);
  for (size_t i = 0; i < bytes / 16; i += 4) {
    _mm_stream_si128(out + i, value);
    _mm_stream_si128(out + i + 1, value);
    _mm_stream_si128(out + i + 2, value);
    _mm_stream_si128(out + i + 3, value);
  }
  _mm_sfence();
#else
  std::memset(target, 0x30, bytes);
#endif
}

void BM_ConvertRowsVersusStreamingWrite(benchmark::State& state) {
  const std::vector<uint8_t> frame = Frame(kWidth, kHeight);
  const size_t bytes = static_cast<size_t>(kWidth) * kHeight * 4;
  Aligned target(bytes);
  double convert = 0, word = 0, streaming = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    StreamingWrite(target.data, bytes);
    const auto t1 = Clock::now();
    kit::ConvertRows(target.data, frame.data(), kWidth, kHeight, kWidth);
    const auto t2 = Clock::now();
    kit::ConvertRowsWith(kit::ConvertKernel::kWord, target.data, frame.data(), kWidth, kHeight,
                         kWidth);
    const auto t3 = Clock::now();
    benchmark::DoNotOptimize(target.data);
    benchmark::ClobberMemory();
    streaming += Seconds(t1 - t0);
    convert += Seconds(t2 - t1);
    word += Seconds(t3 - t2);
    ++rounds;
    state.SetIterationTime(Seconds(t2 - t1));
  }
  const char* kernel = kit::ChosenKernel() == kit::ConvertKernel::kSsse3  ? "ssse3"
                       : kit::ChosenKernel() == kit::ConvertKernel::kNeon ? "neon"
                                                                          : "word";
  state.SetLabel(kernel);
  state.counters["convert_ms"] = 1000 * convert / rounds;
  state.counters["word_kernel_ms"] = 1000 * word / rounds;
  state.counters["streaming_write_ms"] = 1000 * streaming / rounds;
  state.counters["ratio_to_streaming_write"] = streaming / convert;  // goal: at least 0.85
  state.counters["convert_GBps_out"] = rounds * static_cast<double>(bytes) / convert / 1e9;
}
BENCHMARK(BM_ConvertRowsVersusStreamingWrite)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// A shown window of the kit's of the frame's size, and a channel per renderer
// drawing into it (one window: the two are never clipped differently).
struct Live {
  Live() {
    void* module = nullptr;
    platform::RegisterLiveWindowClass("VarnelSDK Bench", &module);
    window = platform::CreateLiveWindow("VarnelSDK Bench", "Bench", module, kWidth, kHeight);
    if (window != nullptr) platform::ShowLiveWindow(window);
    gdi = kit::CreateRoiChannel(0, 0);
    accelerated = kit::CreateRoiChannel(0, 1);
  }
  ~Live() {
    gdi.reset();
    accelerated.reset();
    if (window != nullptr) platform::DestroyLiveWindow(window);
  }
  void* window = nullptr;
  std::unique_ptr<kit::RoiChannel> gdi;
  std::unique_ptr<kit::RoiChannel> accelerated;
};

// kFramesPerRound frames drawn and on the screen; seconds.
double Round(kit::RoiChannel& channel, const kit::FrameView& frame, int32_t mode) {
  const auto t0 = Clock::now();
  for (int i = 0; i < kFramesPerRound; ++i) kit::DrawFrame(channel, frame, mode);
  // Render mode 1's swap returns when the server has the frame; the surface
  // draws asynchronously and is waited for.
  if (mode == 0) platform::x11::FinishDrawing(channel.live.surface);
  return Seconds(Clock::now() - t0);
}

void BM_FramesPerSecond2592x1944(benchmark::State& state) {
  Live live;
  if (live.window == nullptr || !platform::ProbeAccelerated() ||
      kit::InitRenderer(*live.gdi, live.window, 1, kWidth, kHeight, 0) != 0 ||
      kit::InitRenderer(*live.accelerated, live.window, 1, kWidth, kHeight, 1) != 0) {
    state.SkipWithError("no window or renderer");
    return;
  }
  const std::vector<uint8_t> pixels = Frame(kWidth, kHeight);
  kit::FrameView frame;
  frame.pixels = pixels.data();
  frame.width = kWidth;
  frame.height = kHeight;
  frame.valid = true;
  double gdiTime = 0, acceleratedTime = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    gdiTime += Round(*live.gdi, frame, 0);
    const double round = Round(*live.accelerated, frame, 1);
    acceleratedTime += round;
    frames += kFramesPerRound;
    state.SetIterationTime(round);
  }
  state.counters["accelerated_fps"] = frames / acceleratedTime;
  state.counters["gdi_style_fps"] = frames / gdiTime;
  state.counters["accelerated_to_gdi_style"] = gdiTime / acceleratedTime;
  kit::ReleaseRenderer(*live.accelerated, live.window, kWidth, kHeight, 1);
  kit::ReleaseRenderer(*live.gdi, live.window, kWidth, kHeight, 0);
}
BENCHMARK(BM_FramesPerSecond2592x1944)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

// A GL context of the bench's own on the window, with a texture of the
// frame's size in `format` and a pixel buffer of `bufferBytes`.
class UploadContext {
 public:
  UploadContext(void* window, GLenum internalFormat, GLenum format, GLenum type,
                size_t bufferBytes)
      : window_(static_cast<Window>(reinterpret_cast<uintptr_t>(window))) {
    const platform::gl::Api& a = platform::gl::Gl();
    if (!connection_.Open()) return;
    Display* d = connection_.display();
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, window_, &attributes) == 0) return;
    GLXFBConfig config = platform::gl::ConfigForVisual(
        d, XScreenNumberOfScreen(attributes.screen), XVisualIDFromVisual(attributes.visual));
    if (config == nullptr) return;
    context_ = a.CreateNewContext(d, config, GLX_RGBA_TYPE, nullptr, True);
    if (context_ == nullptr || !a.MakeCurrent(d, window_, context_)) return;
    a.GenTextures(1, &texture_);
    a.BindTexture(GL_TEXTURE_2D, texture_);
    a.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    a.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    a.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), kWidth, kHeight, 0, format,
                 type, nullptr);
    a.GenBuffers(1, &buffer_);
    a.BindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer_);
    a.BufferData(GL_PIXEL_UNPACK_BUFFER, static_cast<GLsizeiptr>(bufferBytes), nullptr,
                 GL_STREAM_DRAW);
    a.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    a.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    ready_ = a.GetError() == GL_NO_ERROR;
  }
  ~UploadContext() {
    if (context_ == nullptr) return;
    const platform::gl::Api& a = platform::gl::Gl();
    a.MakeCurrent(connection_.display(), None, nullptr);
    a.DestroyContext(connection_.display(), context_);
  }
  bool Ready() const { return ready_; }
  GLuint buffer() const { return buffer_; }

 private:
  platform::x11::Connection connection_;
  Window window_ = 0;
  GLXContext context_ = nullptr;
  GLuint texture_ = 0, buffer_ = 0;
  bool ready_ = false;
};

// The pixel buffer mapped for a whole new content, `fill` run on it, then
// uploaded into the bound texture.
template <typename Fill>
void UploadThroughBuffer(GLuint buffer, size_t bytes, GLenum format, GLenum type, Fill fill) {
  const platform::gl::Api& a = platform::gl::Gl();
  a.BindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  void* bits = a.MapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, static_cast<GLsizeiptr>(bytes),
                                GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  if (bits != nullptr) fill(static_cast<uint8_t*>(bits));
  a.UnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
  a.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, format, type, nullptr);
  a.BindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  a.Finish();
}

void BM_TextureUpload2592x1944(benchmark::State& state) {
  Live live;
  if (live.window == nullptr || !platform::ProbeAccelerated() ||
      platform::gl::Gl().MapBufferRange == nullptr) {
    state.SkipWithError("no window or GL with glMapBufferRange");
    return;
  }
  const std::vector<uint8_t> pixels = Frame(kWidth, kHeight);
  const size_t bgrBytes = pixels.size();
  const size_t bgraBytes = static_cast<size_t>(kWidth) * kHeight * 4;
  // One context per path, each with the texture format its upload needs.
  // The renderer's texture (gl_device.cpp): unsized RGBA given 32-bit BGRA.
  UploadContext converted(live.window, GL_RGBA, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, bgraBytes);
  if (!converted.Ready()) {
    state.SkipWithError("no GL context on the window");
    return;
  }
  const platform::gl::Api& a = platform::gl::Gl();
  double convertedTime = 0, bgrClientTime = 0, bgrBufferTime = 0;
  int64_t frames = 0;
  {
    for (auto _ : state) {
      const auto t0 = Clock::now();
      UploadThroughBuffer(converted.buffer(), bgraBytes, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                          [&](uint8_t* bits) {
                            kit::ConvertRows(bits, pixels.data(), kWidth, kHeight, kWidth);
                          });
      const double round = Seconds(Clock::now() - t0);
      convertedTime += round;
      ++frames;
      state.SetIterationTime(round);
    }
  }
  {
    UploadContext bgr(live.window, GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, bgrBytes);
    for (int64_t i = 0; bgr.Ready() && i < frames; ++i) {
      auto t0 = Clock::now();
      a.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGR, GL_UNSIGNED_BYTE,
                      pixels.data());
      a.Finish();
      bgrClientTime += Seconds(Clock::now() - t0);
      t0 = Clock::now();
      UploadThroughBuffer(bgr.buffer(), bgrBytes, GL_BGR, GL_UNSIGNED_BYTE,
                          [&](uint8_t* bits) { std::memcpy(bits, pixels.data(), bgrBytes); });
      bgrBufferTime += Seconds(Clock::now() - t0);
    }
  }
  state.counters["converted_ms"] = 1000 * convertedTime / frames;
  state.counters["bgr_client_ms"] = 1000 * bgrClientTime / frames;
  state.counters["bgr_buffer_ms"] = 1000 * bgrBufferTime / frames;
  state.counters["bgr_client_to_converted"] = bgrClientTime / convertedTime;
  state.counters["bgr_buffer_to_converted"] = bgrBufferTime / convertedTime;
}
BENCHMARK(BM_TextureUpload2592x1944)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testsupport::XServer::Options options;
  options.width = kWidth;
  options.height = kHeight;
  g_server.emplace(options);
  if (!g_server->Started()) {
    std::printf("bench_accelerated: no X server (%s): frame rates skipped\n",
                g_server->Error().c_str());
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_server.reset();
  return 0;
}
