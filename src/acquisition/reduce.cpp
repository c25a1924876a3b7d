/*
 * Narrows rows of 16-bit samples to 8 bits by keeping the upper byte of each sample. A row helper
 * takes blocks of 16 samples with SSE2 or NEON where the build has them, and a plain byte loop
 * does the remainder, or the whole row elsewhere. The public functions walk the rows by the
 * caller's strides; the scalar one uses the byte loop alone.
 */
#include "acquisition/reduce.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VARNEL_REDUCE_SSE2 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define VARNEL_REDUCE_NEON 1
#endif

namespace kit {
namespace {

// The bounds count samples, not bytes. A little-endian 0x12AB lies in memory as AB 12, so the byte
// at 2 * i + 1 is the upper one, 0x12.
inline void ReduceTail(const uint8_t* source, uint8_t* destination, std::size_t from,
                       std::size_t to) {
  for (std::size_t i = from; i < to; ++i) destination[i] = source[2 * i + 1];
}

inline bool Aligned16(const void* pointer) {
  return (reinterpret_cast<uintptr_t>(pointer) & 15u) == 0;
}

// One row: the bulk 16 samples at a time, the rest one by one.
inline bool ReduceRow(const uint8_t* source, uint8_t* destination, std::size_t samples) {
  // Rounds down to a multiple of 16: 1935 samples give 1920 here and leave 15 for the tail.
  const std::size_t bulk = samples & ~static_cast<std::size_t>(15);
  bool streamed = false;
#if defined(VARNEL_REDUCE_SSE2)
  // The aligned load and the streaming store fault on an unaligned address. The test is made for
  // each row, because a stride that is no multiple of 16 changes the alignment from row to row.
  if (Aligned16(source) && Aligned16(destination)) {
    for (std::size_t i = 0; i < bulk; i += 16) {
      __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
      __m128i hi = _mm_load_si128(reinterpret_cast<const __m128i*>(source + 2 * i + 16));
      // After the shift each lane holds 0 to 255, so the saturating pack below never clamps a
      // value.
      lo = _mm_srli_epi16(lo, 8);
      hi = _mm_srli_epi16(hi, 8);
      _mm_stream_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(lo, hi));
    }
    // A row of fewer than 16 samples made no streaming store and needs no fence.
    streamed = bulk != 0;
  } else {
    for (std::size_t i = 0; i < bulk; i += 16) {
      __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
      __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i + 16));
      lo = _mm_srli_epi16(lo, 8);
      hi = _mm_srli_epi16(hi, 8);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), _mm_packus_epi16(lo, hi));
    }
  }
  ReduceTail(source, destination, bulk, samples);
#elif defined(VARNEL_REDUCE_NEON)
  for (std::size_t i = 0; i < bulk; i += 16) {
    // De-interleave the byte pairs: val[1] holds every upper byte.
    uint8x16x2_t pairs = vld2q_u8(source + 2 * i);
    vst1q_u8(destination + i, pairs.val[1]);
  }
  ReduceTail(source, destination, bulk, samples);
#else
  (void)bulk;
  ReduceTail(source, destination, 0, samples);
#endif
  return streamed;
}

}  // namespace

void Reduce16To8(const uint8_t* source, uint8_t* destination, int32_t width, int32_t rows,
                 int32_t samplesPerPixel, int32_t sourceStride, int32_t destinationStride) {
  // The counts are cast to size_t below, where a negative one would become a huge length.
  if (rows <= 0 || width <= 0 || samplesPerPixel <= 0) return;
  const std::size_t samples = static_cast<std::size_t>(width) * static_cast<std::size_t>(samplesPerPixel);
  bool streamed = false;
  for (int32_t row = 0; row < rows; ++row) {
    streamed |= ReduceRow(source, destination, samples);
    source += sourceStride;
    destination += destinationStride;
  }
#if defined(VARNEL_REDUCE_SSE2)
  if (streamed) _mm_sfence();  // make the cache-bypassing stores visible to other threads
#else
  (void)streamed;
#endif
}

void Reduce16To8Scalar(const uint8_t* source, uint8_t* destination, int32_t width, int32_t rows,
                       int32_t samplesPerPixel, int32_t sourceStride, int32_t destinationStride) {
  if (rows <= 0 || width <= 0 || samplesPerPixel <= 0) return;
  const std::size_t samples = static_cast<std::size_t>(width) * static_cast<std::size_t>(samplesPerPixel);
  for (int32_t row = 0; row < rows; ++row) {
    ReduceTail(source, destination, 0, samples);
    source += sourceStride;
    destination += destinationStride;
  }
}

}  // namespace kit
