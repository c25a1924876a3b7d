// The file writers at the camera's full size (2592 x 1944), each measured
// against the least work that produces a file of the same size:
//   BMP and TIFF   vs one plain write of the same number of bytes (TIFF also vs
//                  libtiff alone on an RGB image: counter ratio_libtiff);
//   JPEG           vs a bare libjpeg encode (same settings) of the same BGR
//                  image (and of the RGB image: counter ratio_rgb), with the
//                  writer's BGR input and with its reordered copy;
//   AVI WriteFrame vs a plain sequential write of the same chunk size;
//   recorder copy  vs a memcpy of the frame.
// Writer and baseline run alternately in every iteration (their order swapped
// each time) on the same volume; the reported time is the writer's, and the
// counter `ratio` is writer time / baseline time over the whole run.  Each
// file-writing benchmark runs in the working directory and in /dev/shm.
//
// Files are removed between iterations outside the timed parts, so that no
// write waits for the write-back of a previous file of the same name.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

#include "files/test_pattern.h"
#include "snapshot/bmp_writer.h"
#include "snapshot/jpeg_writer.h"
#include "snapshot/tiff_writer.h"
#include "video/avi_file.h"

namespace {

constexpr int32_t kWidth = 2592;
constexpr int32_t kHeight = 1944;

const char* const kVolumes[] = {".", "/dev/shm"};

std::string FileIn(int64_t volume, const char* name) {
  return std::string(kVolumes[volume]) + "/bench_writers_" + std::to_string(getpid()) + "_" + name;
}

const std::vector<uint8_t>& Frame() {
  static const std::vector<uint8_t> frame = filetest::MakePattern(kWidth, kHeight);
  return frame;
}

// The plain write: one unbuffered write of the bytes, create or truncate.
void PlainWrite(const std::string& path, const uint8_t* data, std::size_t bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::fwrite(data, 1, bytes, file);
  std::fclose(file);
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Baseline {
  const char* name;  // counter: writer time / baseline time
  std::function<void()> run;
};

// Runs the writer and its baselines in turn (the order rotated every
// iteration); after each iteration `cleanup`, untimed.
void Compare(benchmark::State& state, const std::function<void()>& writer, const std::vector<Baseline>& baselines,
             const std::function<void()>& cleanup, int64_t bytesPerIteration) {
  const std::size_t runs = baselines.size() + 1;
  std::vector<double> totals(runs, 0.0);
  std::size_t first = 0;
  for (auto _ : state) {
    double writerTime = 0;
    for (std::size_t k = 0; k < runs; ++k) {
      const std::size_t which = (first + k) % runs;  // 0 is the writer
      const auto start = std::chrono::steady_clock::now();
      (which == 0 ? writer : baselines[which - 1].run)();
      const double elapsed = Seconds(std::chrono::steady_clock::now() - start);
      totals[which] += elapsed;
      if (which == 0) writerTime = elapsed;
    }
    first = (first + 1) % runs;
    if (cleanup) cleanup();
    state.SetIterationTime(writerTime);
  }
  for (std::size_t b = 0; b < baselines.size(); ++b) {
    state.counters[baselines[b].name] = totals[b + 1] > 0 ? totals[0] / totals[b + 1] : 0;
  }
  state.counters["baseline_ms"] =
      state.iterations() > 0 ? totals[1] * 1e3 / static_cast<double>(state.iterations()) : 0;
  state.SetBytesProcessed(state.iterations() * bytesPerIteration);
}

void BM_Bmp(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(1));
  const std::vector<uint8_t> pixels = filetest::MakePattern(width, kHeight);
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  const std::size_t fileBytes = 54 + stride * kHeight;
  const std::vector<uint8_t> plain(fileBytes, 0x5A);
  const std::string ours = FileIn(state.range(0), "ours.bmp");
  const std::string base = FileIn(state.range(0), "plain.bmp");
  Compare(
      state, [&] { kit::WriteBmpFile(ours.c_str(), pixels.data(), width, kHeight); },
      {{"ratio", [&] { PlainWrite(base, plain.data(), plain.size()); }}},
      [&] {
        std::remove(ours.c_str());
        std::remove(base.c_str());
      },
      static_cast<int64_t>(fileBytes));
  state.SetLabel(kVolumes[state.range(0)]);
}
// Width 2592 is written in one call; 2590 needs row padding.
BENCHMARK(BM_Bmp)->ArgsProduct({{0, 1}, {kWidth, kWidth - 2}})->UseManualTime()->Unit(benchmark::kMillisecond);

// libtiff alone: the same tags and scanlines from an image that is already red,
// green, blue, so the counter ratio_libtiff shows what the writer adds to the
// library's own cost.
void BareTiff(const std::string& path, std::vector<uint8_t>& rgb) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) std::abort();
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kWidth));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(kHeight));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  for (uint32_t y = 0; y < static_cast<uint32_t>(kHeight); ++y) {
    TIFFWriteScanline(tif, rgb.data() + static_cast<std::size_t>(y) * kWidth * 3, y, 0);
  }
  TIFFClose(tif);
}

void BM_Tiff(benchmark::State& state) {
  const std::vector<uint8_t>& pixels = Frame();
  std::vector<uint8_t> rgb = filetest::ToRgb(pixels);
  const std::string ours = FileIn(state.range(0), "ours.tif");
  const std::string base = FileIn(state.range(0), "plain.tif");
  const std::string bare = FileIn(state.range(0), "bare.tif");
  // The plain write has as many bytes as the TIFF file.
  kit::WriteTiffFile(ours.c_str(), pixels.data(), kWidth, kHeight, 8, 0);
  std::FILE* probe = std::fopen(ours.c_str(), "rb");
  std::fseek(probe, 0, SEEK_END);
  const std::vector<uint8_t> plain(static_cast<std::size_t>(std::ftell(probe)), 0x5A);
  std::fclose(probe);
  Compare(
      state, [&] { kit::WriteTiffFile(ours.c_str(), pixels.data(), kWidth, kHeight, 8, 0); },
      {{"ratio", [&] { PlainWrite(base, plain.data(), plain.size()); }},
       {"ratio_libtiff", [&] { BareTiff(bare, rgb); }}},
      [&] {
        std::remove(ours.c_str());
        std::remove(base.c_str());
        std::remove(bare.c_str());
      },
      static_cast<int64_t>(plain.size()));
  state.SetLabel(kVolumes[state.range(0)]);
}
BENCHMARK(BM_Tiff)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// What any program must do to make this JPEG: libjpeg with the same settings on
// the image as it is, blue, green, red where the library takes that order
// (counter ratio), and on an image that is already red, green, blue (counter
// ratio_rgb).
void BareJpeg(const std::string& path, const std::vector<uint8_t>& image, bool bgr) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
#if defined(JCS_EXTENSIONS)
  cinfo.in_color_space = bgr ? JCS_EXT_BGR : JCS_RGB;
#else
  (void)bgr;
  cinfo.in_color_space = JCS_RGB;
#endif
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 75, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.data() + static_cast<std::size_t>(cinfo.next_scanline) * kWidth * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::fclose(file);
  jpeg_destroy_compress(&cinfo);
}

// Second argument 1: the writer as built (BGR input where the library has it);
// 0: the reordered RGB copy (what the writer did before, and does with other
// libjpeg builds), for a before/after in the same run.
void BM_Jpeg(benchmark::State& state) {
  const std::vector<uint8_t>& pixels = Frame();
  const std::vector<uint8_t> rgb = filetest::ToRgb(pixels);
  const bool bgrInput = state.range(1) != 0;
  std::vector<uint8_t> rgbBuffer;  // the camera's buffer: grown once, then reused
  const std::string ours = FileIn(state.range(0), "ours.jpg");
  const std::string base = FileIn(state.range(0), "bare.jpg");
  const std::string baseRgb = FileIn(state.range(0), "bare-rgb.jpg");
  kit::UseJpegBgrInput(bgrInput);
  Compare(
      state, [&] { kit::WriteJpegFile(ours.c_str(), pixels.data(), kWidth, kHeight, 1, rgbBuffer); },
      {{"ratio", [&] { BareJpeg(base, kit::JpegTakesBgr() ? pixels : rgb, true); }},
       {"ratio_rgb", [&] { BareJpeg(baseRgb, rgb, false); }}},
      [&] {
        std::remove(ours.c_str());
        std::remove(base.c_str());
        std::remove(baseRgb.c_str());
      },
      static_cast<int64_t>(pixels.size()));
  kit::UseJpegBgrInput(true);
  state.SetLabel(std::string(kVolumes[state.range(0)]) + (bgrInput ? " bgr input" : " reordered copy"));
}
BENCHMARK(BM_Jpeg)->ArgsProduct({{0, 1}, {1, 0}})->UseManualTime()->Unit(benchmark::kMillisecond);

// Sustained recording: every iteration appends one frame to a growing file, and
// the baseline appends 8 + F bytes to a growing file of its own.  Both files are
// started anew every kFramesPerFile frames (about 1 GB).
void BM_AviWriteFrame(benchmark::State& state) {
  constexpr int kFramesPerFile = 64;
  const int32_t frameBytes = static_cast<int32_t>(kit::CAVIFile::FrameBytes(kWidth, kHeight));
  std::vector<uint8_t> frame(static_cast<std::size_t>(frameBytes));
  kit::CAVIFile::CopyRowsFlippedPadded(Frame().data(), kWidth, kHeight, frame.data());
  const std::vector<uint8_t> chunk(static_cast<std::size_t>(frameBytes) + 8, 0x5A);
  const std::string ours = FileIn(state.range(0), "ours.avi");
  const std::string base = FileIn(state.range(0), "plain.bin");

  kit::CAVIFile avi;
  std::FILE* plain = nullptr;
  int framesInFile = 0;
  auto startFiles = [&] {
    if (avi.IsOpen()) avi.Close(frameBytes);
    if (plain != nullptr) std::fclose(plain);
    std::remove(ours.c_str());
    std::remove(base.c_str());
    if (!avi.Open(ours.c_str(), kWidth, kHeight, 25, 10)) std::abort();
    plain = std::fopen(base.c_str(), "wb");
    if (plain == nullptr) std::abort();
    std::setvbuf(plain, nullptr, _IONBF, 0);
    framesInFile = 0;
  };
  startFiles();
  Compare(
      state, [&] { avi.WriteFrame(frame.data(), frameBytes); },
      {{"ratio", [&] { std::fwrite(chunk.data(), 1, chunk.size(), plain); }}},
      [&] {
        if (++framesInFile == kFramesPerFile) startFiles();
      },
      static_cast<int64_t>(chunk.size()));
  avi.Close(frameBytes);
  std::fclose(plain);
  std::remove(ours.c_str());
  std::remove(base.c_str());
  state.SetLabel(kVolumes[state.range(0)]);
}
BENCHMARK(BM_AviWriteFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The recorder's copy of a frame (rows reversed and padded) vs a memcpy of F
// bytes into a buffer that is reused, as the recorder's buffer is.
void BM_RecorderCopy(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  const std::vector<uint8_t> pixels = filetest::MakePattern(width, kHeight);
  const auto frameBytes = static_cast<std::size_t>(kit::CAVIFile::FrameBytes(width, kHeight));
  std::vector<uint8_t> target(frameBytes), copy(frameBytes);
  std::vector<uint8_t> source(frameBytes, 1);
  Compare(
      state,
      [&] {
        kit::CAVIFile::CopyRowsFlippedPadded(pixels.data(), width, kHeight, target.data());
        benchmark::DoNotOptimize(target.data());
      },
      {{"ratio",
        [&] {
          std::memcpy(copy.data(), source.data(), frameBytes);
          benchmark::DoNotOptimize(copy.data());
        }}},
      nullptr, static_cast<int64_t>(frameBytes));
}
BENCHMARK(BM_RecorderCopy)->Arg(kWidth)->Arg(kWidth - 2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
