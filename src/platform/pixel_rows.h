// 24-bit rows into 32-bit pixels: the one conversion kernel of the kit, used
// by the X11 surface for the server's image and by the accelerated renderer
// for the device's back buffer.  Portable C++ with vector paths chosen at run
// time; it knows no operating system.
//
// The source is `rows` rows of `width` pixels of 3 bytes (blue, green, red),
// row r starting at source + r * sourceStride.  Target row r starts at
// target + r * targetStride; its pixel k gets the blue, green and red bytes of
// source pixel k in its first three bytes and, in its fourth, what `fourth`
// says.  Each row is read from its own start and nothing is read past the
// width * 3 bytes of a row; the target between width * 4 bytes and the next
// row is left untouched.  Nothing is done when width or rows is below 1.
// Targets of 4 MB and more are written with stores that bypass the cache
// where the processor has them (SSSE3), for images that another processor or
// device reads next.  Any thread; no state.  RowBands (below) converts a
// large image in bands of rows on threads of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {

// The fourth byte of each target pixel.
struct FourthByte {
  enum class Rule {
    kFill,  // `fill`
    // What a copy of 32-bit words brings along: each row is taken in groups
    // of four pixels, and a pixel's fourth byte is the blue byte of the next
    // pixel of its group, 0 for the last pixel of a group (a row whose width
    // is not a multiple of 4 ends in a shorter group).
    kNextBlueInGroup,
  };
  Rule rule = Rule::kFill;
  uint8_t fill = 0;
};

// The kernels.  kWord is the reference: three 32-bit loads and four stores
// per group of four pixels.  kSsse3 (x86, when the processor has it) and kNeon
// (ARM) convert 16 pixels a step and write exactly what kWord writes.
enum class RowKernel { kWord, kSsse3, kNeon };
bool RowKernelSupported(RowKernel kernel);
// The fastest kernel this processor runs.
RowKernel ChosenRowKernel();
const char* RowKernelName(RowKernel kernel);

// Converts with the chosen kernel.
void ConvertBgrRows(const uint8_t* source, size_t sourceStride, uint8_t* target,
                    size_t targetStride, int32_t width, int32_t rows, FourthByte fourth);
// Converts with `kernel`; one this processor does not run converts with kWord.
void ConvertBgrRowsWith(RowKernel kernel, const uint8_t* source, size_t sourceStride,
                        uint8_t* target, size_t targetStride, int32_t width, int32_t rows,
                        FourthByte fourth);

// Converts as ConvertBgrRows does, a large image split into bands of rows that
// the calling thread and up to `helpers` threads of the object's own convert
// at once.  The image is cut into 4 bands per thread, and each thread takes the
// next band nobody has taken: the calling thread starts at once and takes
// every band that a helper is late for, so that a busy processor costs a
// conversion little more than the calling thread converting alone.  Every
// band is converted as the whole image is (the same kernel, and stores that
// bypass the cache when the whole target is large enough for them), so the
// bytes written are exactly ConvertBgrRows's; Convert returns when all are
// written and visible to the calling thread.
//
// Targets under `minimumBytes` (rows * targetStride), and everything when
// `helpers` is 0, are converted on the calling thread alone.  The helpers
// start with the first conversion that uses them (fewer when the system
// refuses a thread) and end, joined, with the object; nothing is allocated
// per conversion.  One thread at a time calls Convert.
class RowBands {
 public:
  RowBands(int helpers, size_t minimumBytes);
  ~RowBands();
  RowBands(const RowBands&) = delete;
  RowBands& operator=(const RowBands&) = delete;

  void Convert(const uint8_t* source, size_t sourceStride, uint8_t* target, size_t targetStride,
               int32_t width, int32_t rows, FourthByte fourth);
  // With `kernel`, as ConvertBgrRowsWith.
  void ConvertWith(RowKernel kernel, const uint8_t* source, size_t sourceStride, uint8_t* target,
                   size_t targetStride, int32_t width, int32_t rows, FourthByte fourth);
  // Helper threads running now.
  int Running() const;

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace platform
