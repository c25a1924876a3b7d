#include "platform/pixel_rows.h"

#include <bit>
#include <cstring>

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

void ConvertBgrRowsWith(RowKernel kernel, const uint8_t* source, size_t sourceStride,
                        uint8_t* target, size_t targetStride, int32_t width, int32_t rows,
                        FourthByte fourth) {
  if (source == nullptr || target == nullptr || width < 1 || rows < 1) return;
  if (!RowKernelSupported(kernel)) kernel = RowKernel::kWord;
  switch (kernel) {
#if defined(VARNEL_ROWS_SSSE3)
    case RowKernel::kSsse3:
      RowsSsse3(source, sourceStride, target, targetStride, width, rows, fourth,
                targetStride * static_cast<size_t>(rows) >= kStreamingBytes);
      return;
#endif
#if defined(VARNEL_ROWS_NEON)
    case RowKernel::kNeon:
      RowsNeon(source, sourceStride, target, targetStride, width, rows, fourth);
      return;
#endif
    default:
      RowsWord(source, sourceStride, target, targetStride, width, rows, fourth);
      return;
  }
}

void ConvertBgrRows(const uint8_t* source, size_t sourceStride, uint8_t* target,
                    size_t targetStride, int32_t width, int32_t rows, FourthByte fourth) {
  static const RowKernel chosen = ChosenRowKernel();
  ConvertBgrRowsWith(chosen, source, sourceStride, target, targetStride, width, rows, fourth);
}

}  // namespace platform
