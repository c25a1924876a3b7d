// Pixel work of the X11 surface: 24-bit BGR rows into the server's image
// layout, and the column table of the nearest-neighbour stretch.
#include <cstring>

#include "platform/posix/live_window_x11.h"

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define VARNEL_X86_SIMD 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define VARNEL_ARM_NEON 1
#endif

namespace platform::x11 {
namespace {

void RowBgrxScalar(const uint8_t* source, uint8_t* destination, int32_t from, int32_t to,
                   uint8_t fill) {
  for (int32_t x = from; x < to; ++x) {
    destination[4 * x] = source[3 * x];
    destination[4 * x + 1] = source[3 * x + 1];
    destination[4 * x + 2] = source[3 * x + 2];
    destination[4 * x + 3] = fill;
  }
}

#if defined(VARNEL_X86_SIMD)
// 16 pixels at a time: three 16-byte loads (exactly the 48 source bytes), four
// shuffles that spread each pixel's 3 bytes over 4, the fill byte or-ed in.
__attribute__((target("ssse3"))) void RowsBgrxSsse3(const uint8_t* source, size_t sourceStride,
                                                    uint8_t* destination,
                                                    size_t destinationStride, int32_t width,
                                                    int32_t rows, uint8_t fill, bool streaming) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i filler = _mm_set1_epi32(static_cast<int>(static_cast<uint32_t>(fill) << 24));
  for (int32_t row = 0; row < rows; ++row) {
    const uint8_t* s = source + row * sourceStride;
    uint8_t* d = destination + row * destinationStride;
    // Streaming stores need 16-byte alignment, reachable from 4-byte alignment.
    const bool stream = streaming && (reinterpret_cast<uintptr_t>(d) & 3) == 0;
    int32_t x = 0;
    if (stream) {
      while (x < width && (reinterpret_cast<uintptr_t>(d + 4 * x) & 15) != 0) ++x;
      RowBgrxScalar(s, d, 0, x, fill);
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
    RowBgrxScalar(s, d, x, width, fill);
  }
  if (streaming) _mm_sfence();  // the server reads the image after this call
}

bool DetectSsse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}
#endif

#if defined(VARNEL_ARM_NEON)
// 16 pixels at a time: one structure load splits exactly the 48 source bytes
// into planes of blue, green and red, one structure store interleaves them
// with a plane of fill bytes.  No cache-bypassing stores: plain stores it is.
void RowsBgrxNeon(const uint8_t* source, size_t sourceStride, uint8_t* destination,
                  size_t destinationStride, int32_t width, int32_t rows, uint8_t fill) {
  uint8x16x4_t pixels;
  pixels.val[3] = vdupq_n_u8(fill);
  for (int32_t row = 0; row < rows; ++row) {
    const uint8_t* s = source + row * sourceStride;
    uint8_t* d = destination + row * destinationStride;
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
      const uint8x16x3_t planes = vld3q_u8(s + 3 * static_cast<size_t>(x));
      pixels.val[0] = planes.val[0];
      pixels.val[1] = planes.val[1];
      pixels.val[2] = planes.val[2];
      vst4q_u8(d + 4 * static_cast<size_t>(x), pixels);
    }
    RowBgrxScalar(s, d, x, width, fill);
  }
}
#endif

}  // namespace

void ConvertRowReference(const uint8_t* source, uint8_t* destination, int32_t width,
                         const PixelLayout& layout) {
  const int size = layout.bytesPerPixel;
  for (int32_t x = 0; x < width; ++x) {
    uint8_t* pixel = destination + static_cast<size_t>(x) * size;
    if (size == 4) std::memset(pixel, layout.fill, 4);
    pixel[layout.blue] = source[3 * x];
    pixel[layout.green] = source[3 * x + 1];
    pixel[layout.red] = source[3 * x + 2];
  }
}

const char* VectorConversion() {
#if defined(VARNEL_X86_SIMD)
  static const bool have = DetectSsse3();
  return have ? "SSSE3" : nullptr;
#elif defined(VARNEL_ARM_NEON)
  return "NEON";
#else
  return nullptr;
#endif
}

void ConvertRowsBgrx(const uint8_t* source, size_t sourceStride, uint8_t* destination,
                     size_t destinationStride, int32_t width, int32_t rows, uint8_t fill,
                     bool streaming) {
#if defined(VARNEL_X86_SIMD)
  if (VectorConversion() != nullptr) {
    RowsBgrxSsse3(source, sourceStride, destination, destinationStride, width, rows, fill,
                  streaming);
    return;
  }
#elif defined(VARNEL_ARM_NEON)
  RowsBgrxNeon(source, sourceStride, destination, destinationStride, width, rows, fill);
  return;
#endif
  (void)streaming;
  for (int32_t row = 0; row < rows; ++row) {
    RowBgrxScalar(source + row * sourceStride, destination + row * destinationStride, 0, width,
                  fill);
  }
}

void NearestColumns(int32_t count, int32_t destWidth, int32_t sourceWidth, int32_t* columns) {
  for (int32_t x = 0; x < count; ++x) {
    columns[x] = static_cast<int32_t>(int64_t{x} * sourceWidth / destWidth);
  }
}

}  // namespace platform::x11
