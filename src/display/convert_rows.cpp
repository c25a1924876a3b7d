#include "display/convert_rows.h"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VARNEL_CONVERT_SSSE3 1
#endif
#if defined(__aarch64__) || defined(__ARM_NEON)
#include <arm_neon.h>
#define VARNEL_CONVERT_NEON 1
#endif

namespace kit {
namespace {

static_assert(std::endian::native == std::endian::little, "pixels are little-endian words");

// Targets this large are written past the cache: they are larger than it, and
// the device reads them, not the processor.
constexpr size_t kStreamingBytes = size_t{4} << 20;

uint32_t Load(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}
void Store(uint8_t* p, uint32_t word) { std::memcpy(p, &word, 4); }

// One group of four pixels: 12 source bytes in three words, four target words.
void Group(const uint8_t* s, uint8_t* d) {
  const uint32_t w0 = Load(s), w1 = Load(s + 4), w2 = Load(s + 8);
  Store(d, w0);
  Store(d + 4, (w0 >> 24) | (w1 << 8));
  Store(d + 8, (w1 >> 16) | (w2 << 16));
  Store(d + 12, w2 >> 8);
}

// Pixels [x, width) of a row: groups, then a shorter last group, as a group
// whose missing pixels are zero.
void RowTail(const uint8_t* s, uint8_t* d, int32_t x, int32_t width) {
  for (; x + 4 <= width; x += 4) Group(s + 3 * static_cast<size_t>(x), d + 4 * static_cast<size_t>(x));
  const int32_t left = width - x;
  if (left <= 0) return;
  uint8_t in[12] = {};
  uint8_t out[16];
  std::memcpy(in, s + 3 * static_cast<size_t>(x), 3 * static_cast<size_t>(left));
  Group(in, out);
  std::memcpy(d + 4 * static_cast<size_t>(x), out, 4 * static_cast<size_t>(left));
}

void RowsWord(uint8_t* target, const uint8_t* source, int32_t width, int32_t height, size_t pitch) {
  const size_t rowBytes = 3 * static_cast<size_t>(width);
  for (int32_t y = 0; y < height; ++y) RowTail(source + y * rowBytes, target + y * pitch, 0, width);
}

#if defined(VARNEL_CONVERT_SSSE3)
// 16 pixels a step: three 16-byte loads (exactly the 48 source bytes) and four
// shuffles, each spreading one group of four over 16 bytes as Group does.
__attribute__((target("ssse3"))) void RowsSsse3(uint8_t* target, const uint8_t* source,
                                                int32_t width, int32_t height, size_t pitch,
                                                bool streaming) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, -1);
  const size_t rowBytes = 3 * static_cast<size_t>(width);
  bool streamed = false;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = source + y * rowBytes;
    uint8_t* d = target + y * pitch;
    const bool stream = streaming && (reinterpret_cast<uintptr_t>(d) & 15) == 0;
    streamed = streamed || stream;
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
      const uint8_t* p = s + 3 * static_cast<size_t>(x);
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
      const __m128i q0 = _mm_shuffle_epi8(a, spread);
      const __m128i q1 = _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread);
      const __m128i q2 = _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread);
      const __m128i q3 = _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread);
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
    RowTail(s, d, x, width);
  }
  if (streamed) _mm_sfence();  // the device reads the buffer after this call
}

bool DetectSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
#endif

#if defined(VARNEL_CONVERT_NEON)
// 16 pixels a step: the three channels apart, the top byte the next pixel's
// blue (one lane on) except in the last lane of each group of four.
void RowsNeon(uint8_t* target, const uint8_t* source, int32_t width, int32_t height, size_t pitch) {
  const uint8_t keepBytes[16] = {0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0xFF, 0,
                                 0xFF, 0xFF, 0xFF, 0};
  const uint8x16_t keep = vld1q_u8(keepBytes);
  const size_t rowBytes = 3 * static_cast<size_t>(width);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* s = source + y * rowBytes;
    uint8_t* d = target + y * pitch;
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
      const uint8x16x3_t in = vld3q_u8(s + 3 * static_cast<size_t>(x));
      uint8x16x4_t out;
      out.val[0] = in.val[0];
      out.val[1] = in.val[1];
      out.val[2] = in.val[2];
      out.val[3] = vandq_u8(vextq_u8(in.val[0], in.val[0], 1), keep);
      vst4q_u8(d + 4 * static_cast<size_t>(x), out);
    }
    RowTail(s, d, x, width);
  }
}
#endif

}  // namespace

bool KernelSupported(ConvertKernel kernel) {
  switch (kernel) {
    case ConvertKernel::kWord:
      return true;
    case ConvertKernel::kSsse3: {
#if defined(VARNEL_CONVERT_SSSE3)
      static const bool have = DetectSsse3();
      return have;
#else
      return false;
#endif
    }
    case ConvertKernel::kNeon:
#if defined(VARNEL_CONVERT_NEON)
      return true;
#else
      return false;
#endif
  }
  return false;
}

ConvertKernel ChosenKernel() {
  if (KernelSupported(ConvertKernel::kSsse3)) return ConvertKernel::kSsse3;
  if (KernelSupported(ConvertKernel::kNeon)) return ConvertKernel::kNeon;
  return ConvertKernel::kWord;
}

void ConvertRowsWith(ConvertKernel kernel, uint8_t* target, const uint8_t* source, int32_t width,
                     int32_t height, int32_t pitchInPixels) {
  if (target == nullptr || source == nullptr || width < 1 || height < 1 || pitchInPixels < width) {
    return;
  }
  const size_t pitch = 4 * static_cast<size_t>(pitchInPixels);
  if (!KernelSupported(kernel)) kernel = ConvertKernel::kWord;
  switch (kernel) {
#if defined(VARNEL_CONVERT_SSSE3)
    case ConvertKernel::kSsse3:
      RowsSsse3(target, source, width, height, pitch, pitch * static_cast<size_t>(height) >= kStreamingBytes);
      return;
#endif
#if defined(VARNEL_CONVERT_NEON)
    case ConvertKernel::kNeon:
      RowsNeon(target, source, width, height, pitch);
      return;
#endif
    default:
      RowsWord(target, source, width, height, pitch);
      return;
  }
}

void ConvertRows(uint8_t* target, const uint8_t* source, int32_t width, int32_t height,
                 int32_t pitchInPixels) {
  static const ConvertKernel chosen = ChosenKernel();
  ConvertRowsWith(chosen, target, source, width, height, pitchInPixels);
}

}  // namespace kit
