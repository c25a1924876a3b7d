#include "platform/pixel_rows.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARNEL_ROWS_SSSE3 1
#endif
#if defined(__aarch64__) || defined(__ARM_NEON)
#include <arm_neon.h>
#define VARNEL_ROWS_NEON 1
#endif

namespace platform {
namespace {

static_assert(std::endian::native == std::endian::little, "pixels are little-endian words");

// Targets this large are larger than the processor's caches, and someone else
// reads them next: written past the cache.
constexpr size_t kStreamingBytes = size_t{4} << 20;

bool Filled(FourthByte fourth) { return fourth.rule == FourthByte::Rule::kFill; }

uint32_t Load(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// One group of four pixels: 12 source bytes in three words, four target words.
// The words carry the next pixel's blue in their top byte; a fill replaces it.
void Group(const uint8_t* s, uint8_t* d, FourthByte fourth) {
  const uint32_t w0 = Load(s), w1 = Load(s + 4), w2 = Load(s + 8);
  uint32_t out[4] = {w0, (w0 >> 24) | (w1 << 8), (w1 >> 16) | (w2 << 16), w2 >> 8};
  if (Filled(fourth)) {
    for (uint32_t& word : out) word = (word & 0x00FFFFFFu) | (uint32_t{fourth.fill} << 24);
  }
  std::memcpy(d, out, sizeof out);
}

// Pixels [x, width) of a row, x a multiple of 4 when the fourth byte depends
// on the group: groups, then a shorter last group, as a group whose missing
// pixels are zero.
void RowTail(const uint8_t* s, uint8_t* d, int32_t x, int32_t width, FourthByte fourth) {
  for (; x + 4 <= width; x += 4) {
    Group(s + 3 * static_cast<size_t>(x), d + 4 * static_cast<size_t>(x), fourth);
  }
  const int32_t left = width - x;
  if (left <= 0) return;
  uint8_t in[12] = {};
  uint8_t out[16];
  std::memcpy(in, s + 3 * static_cast<size_t>(x), 3 * static_cast<size_t>(left));
  Group(in, out, fourth);
  std::memcpy(d + 4 * static_cast<size_t>(x), out, 4 * static_cast<size_t>(left));
}

void RowsWord(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride,
              int32_t width, int32_t rows, FourthByte fourth) {
  for (int32_t y = 0; y < rows; ++y) {
    RowTail(source + y * sourceStride, target + y * targetStride, 0, width, fourth);
  }
}

#if defined(VARNEL_ROWS_SSSE3)
// 16 pixels a step: three 16-byte loads (exactly the 48 source bytes) and four
// shuffles, each spreading one group of four over 16 bytes as Group does, the
// fill or-ed in.  Streaming stores need 16-byte alignment: with a fill, a row
// that starts on a pixel boundary reaches it after a few single pixels; with
// the group rule only a row that starts aligned is streamed (a head would
// shift the groups).
__attribute__((target("ssse3"))) void RowsSsse3(const uint8_t* source, size_t sourceStride,
                                                uint8_t* target, size_t targetStride,
                                                int32_t width, int32_t rows, FourthByte fourth,
                                                bool streaming) {
  const bool filled = Filled(fourth);
  const __m128i spread =
      filled ? _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1)
             : _mm_setr_epi8(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, -1);
  const __m128i filler =
      _mm_set1_epi32(filled ? static_cast<int>(static_cast<uint32_t>(fourth.fill) << 24) : 0);
  bool streamed = false;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = source + y * sourceStride;
    uint8_t* d = target + y * targetStride;
    const uintptr_t address = reinterpret_cast<uintptr_t>(d);
    const bool stream = streaming && (filled ? (address & 3) == 0 : (address & 15) == 0);
    streamed = streamed || stream;
    int32_t x = 0;
    if (stream) {
      const int32_t head = static_cast<int32_t>(((16 - (address & 15)) & 15) / 4);
      x = head < width ? head : width;
      for (int32_t i = 0; i < x; ++i) {
        std::memcpy(d + 4 * i, s + 3 * i, 3);
        d[4 * i + 3] = fourth.fill;
      }
    }
    for (; x + 16 <= width; x += 16) {
      const uint8_t* p = s + 3 * static_cast<size_t>(x);
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
      const __m128i q0 = _mm_or_si128(_mm_shuffle_epi8(a, spread), filler);
      const __m128i q1 = _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread), filler);
      const __m128i q2 = _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread), filler);
      const __m128i q3 = _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(c, 4), spread), filler);
      auto* out = reinterpret_cast<__m128i*>(d + 4 * static_cast<size_t>(x));
      if (stream) {
        _mm_stream_si128(out, q0);
        _mm_stream_si128(out + 1, q1);
        _mm_stream_si128(out + 2, q2);
        _mm_stream_si128(out + 3, q3);
      } else {
        _mm_storeu_si128(out, q0);
        _mm_storeu_si128(out + 1, q1);
        _mm_storeu_si128(out + 2, q2);
        _mm_storeu_si128(out + 3, q3);
      }
    }
    RowTail(s, d, x, width, fourth);
  }
  if (streamed) _mm_sfence();  // whoever reads the target next sees every store
}

bool DetectSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
#endif

#if defined(VARNEL_ROWS_NEON)
// 16 pixels a step: one structure load splits exactly the 48 source bytes into
// planes of blue, green and red, one structure store interleaves them with a
// fourth plane: the fill, or the blue plane one lane on, kept in the first
// three lanes of each group of four.  No cache-bypassing stores: plain ones.
void RowsNeon(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride,
              int32_t width, int32_t rows, FourthByte fourth) {
  const bool filled = Filled(fourth);
  const uint8_t groupLanes[16] = {0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0,
                                  0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0};
  const uint8x16_t keep = filled ? vdupq_n_u8(0) : vld1q_u8(groupLanes);
  const uint8x16_t fill = vdupq_n_u8(filled ? fourth.fill : 0);
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = source + y * sourceStride;
    uint8_t* d = target + y * targetStride;
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
      const uint8x16x3_t in = vld3q_u8(s + 3 * static_cast<size_t>(x));
      uint8x16x4_t out;
      out.val[0] = in.val[0];
      out.val[1] = in.val[1];
      out.val[2] = in.val[2];
      out.val[3] = vorrq_u8(vandq_u8(vextq_u8(in.val[0], in.val[0], 1), keep), fill);
      vst4q_u8(d + 4 * static_cast<size_t>(x), out);
    }
    RowTail(s, d, x, width, fourth);
  }
}
#endif

}  // namespace

bool RowKernelSupported(RowKernel kernel) {
  switch (kernel) {
    case RowKernel::kWord:
      return true;
    case RowKernel::kSsse3: {
#if defined(VARNEL_ROWS_SSSE3)
      static const bool have = DetectSsse3();
      return have;
#else
      return false;
#endif
    }
    case RowKernel::kNeon:
#if defined(VARNEL_ROWS_NEON)
      return true;
#else
      return false;
#endif
  }
  return false;
}

RowKernel ChosenRowKernel() {
  if (RowKernelSupported(RowKernel::kSsse3)) return RowKernel::kSsse3;
  if (RowKernelSupported(RowKernel::kNeon)) return RowKernel::kNeon;
  return RowKernel::kWord;
}

const char* RowKernelName(RowKernel kernel) {
  switch (kernel) {
    case RowKernel::kSsse3:
      return "SSSE3";
    case RowKernel::kNeon:
      return "NEON";
    case RowKernel::kWord:
      break;
  }
  return "word";
}

namespace {

bool Streaming(size_t targetStride, int32_t rows) {
  return targetStride * static_cast<size_t>(rows) >= kStreamingBytes;
}

// `kernel` is one this processor runs.
void Rows(RowKernel kernel, const uint8_t* source, size_t sourceStride, uint8_t* target,
          size_t targetStride, int32_t width, int32_t rows, FourthByte fourth, bool streaming) {
  if (rows < 1) return;
  switch (kernel) {
#if defined(VARNEL_ROWS_SSSE3)
    case RowKernel::kSsse3:
      RowsSsse3(source, sourceStride, target, targetStride, width, rows, fourth, streaming);
      return;
#endif
#if defined(VARNEL_ROWS_NEON)
    case RowKernel::kNeon:
      static_cast<void>(streaming);
      RowsNeon(source, sourceStride, target, targetStride, width, rows, fourth);
      return;
#endif
    default:
      static_cast<void>(streaming);
      RowsWord(source, sourceStride, target, targetStride, width, rows, fourth);
      return;
  }
}

}  // namespace

void ConvertBgrRowsWith(RowKernel kernel, const uint8_t* source, size_t sourceStride,
                        uint8_t* target, size_t targetStride, int32_t width, int32_t rows,
                        FourthByte fourth) {
  if (source == nullptr || target == nullptr || width < 1 || rows < 1) return;
  if (!RowKernelSupported(kernel)) kernel = RowKernel::kWord;
  Rows(kernel, source, sourceStride, target, targetStride, width, rows, fourth,
       Streaming(targetStride, rows));
}

void ConvertBgrRows(const uint8_t* source, size_t sourceStride, uint8_t* target,
                    size_t targetStride, int32_t width, int32_t rows, FourthByte fourth) {
  static const RowKernel chosen = ChosenRowKernel();
  ConvertBgrRowsWith(chosen, source, sourceStride, target, targetStride, width, rows, fourth);
}

// ---- RowBands ------------------------------------------------------------------

// The image being converted and the bands handed out, under `mutex`.  A
// thread takes band `next` and counts itself in `busy` until the band is
// written; the conversion is over when every band is taken and `busy` is 0.
// Each band's stores are fenced by its kernel before the thread gives the
// mutex back, so the calling thread sees them all when it sees `busy` at 0.
struct RowBands::Pool {
  struct Image {
    RowKernel kernel = RowKernel::kWord;
    const uint8_t* source = nullptr;
    size_t sourceStride = 0;
    uint8_t* target = nullptr;
    size_t targetStride = 0;
    int32_t width = 0, rows = 0;
    FourthByte fourth;
    bool streaming = false;
  };

  Pool(int helperCount, size_t minimum) : helpers(helperCount), minimumBytes(minimum) {}

  // Rows [first, end) of band `band` of `bands`.
  static void Band(const Image& image, int band, int bands) {
    const auto edge = [&](int b) {
      return static_cast<int32_t>(int64_t{image.rows} * b / bands);
    };
    const int32_t first = edge(band), end = edge(band + 1);
    Rows(image.kernel, image.source + first * image.sourceStride, image.sourceStride,
         image.target + first * image.targetStride, image.targetStride, image.width, end - first,
         image.fourth, image.streaming);
  }

  // Takes and converts bands while there are any; `lock` held on entry and exit.
  void ConvertBands(std::unique_lock<std::mutex>& lock) {
    while (next < bands) {
      const int band = next++, count = bands;
      ++busy;
      lock.unlock();
      Band(image, band, count);
      lock.lock();
      if (--busy == 0 && next >= bands) finished.notify_one();
    }
  }

  void Help() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      work.wait(lock, [&] { return ending || next < bands; });
      if (ending) return;
      ConvertBands(lock);
    }
  }

  // Starts the helpers on the first call; false when none could be started.
  bool Start() {
    if (started) return !threads.empty();
    started = true;
    std::lock_guard<std::mutex> lock(mutex);  // for Running
    threads.reserve(static_cast<size_t>(helpers));
    for (int i = 0; i < helpers; ++i) {
      try {
        threads.emplace_back([this] { Help(); });
      } catch (const std::system_error&) {
        break;  // the ones started so far help
      }
    }
    return !threads.empty();
  }

  void Convert(const Image& whole) {
    if (!Start()) {
      Band(whole, 0, 1);
      return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    image = whole;
    bands = static_cast<int>(
        std::min<int64_t>(4 * (static_cast<int64_t>(threads.size()) + 1), whole.rows));
    next = 0;
    work.notify_all();
    ConvertBands(lock);
    finished.wait(lock, [&] { return busy == 0; });
    bands = next = 0;  // a helper that wakes now finds nothing to take
  }

  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ending = true;
    }
    work.notify_all();
    for (std::thread& thread : threads) thread.join();
  }

  const int helpers;
  const size_t minimumBytes;
  bool started = false;  // the calling thread's alone
  std::vector<std::thread> threads;

  std::mutex mutex;
  std::condition_variable work, finished;
  Image image;
  int bands = 0, next = 0, busy = 0;
  bool ending = false;
};

RowBands::RowBands(int helpers, size_t minimumBytes)
    : pool_(std::make_unique<Pool>(helpers < 0 ? 0 : helpers, minimumBytes)) {}

RowBands::~RowBands() = default;

void RowBands::ConvertWith(RowKernel kernel, const uint8_t* source, size_t sourceStride,
                           uint8_t* target, size_t targetStride, int32_t width, int32_t rows,
                           FourthByte fourth) {
  if (source == nullptr || target == nullptr || width < 1 || rows < 1) return;
  if (!RowKernelSupported(kernel)) kernel = RowKernel::kWord;
  const Pool::Image image{kernel, source, sourceStride, target, targetStride, width, rows,
                          fourth, Streaming(targetStride, rows)};
  if (pool_->helpers == 0 || rows < 2 ||
      targetStride * static_cast<size_t>(rows) < pool_->minimumBytes) {
    Pool::Band(image, 0, 1);
    return;
  }
  pool_->Convert(image);
}

void RowBands::Convert(const uint8_t* source, size_t sourceStride, uint8_t* target,
                       size_t targetStride, int32_t width, int32_t rows, FourthByte fourth) {
  static const RowKernel chosen = ChosenRowKernel();
  ConvertWith(chosen, source, sourceStride, target, targetStride, width, rows, fourth);
}

int RowBands::Running() const {
  std::lock_guard<std::mutex> lock(pool_->mutex);
  return static_cast<int>(pool_->threads.size());
}

}  // namespace platform
