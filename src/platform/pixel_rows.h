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
// device reads next.  Any thread; no state.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace platform
