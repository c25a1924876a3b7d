// 24-bit frame rows into the 32-bit back buffer of the accelerated renderer,
// by the platform layer's row kernel (platform/pixel_rows.h).
//
// The source is `height` rows of `width` pixels of 3 bytes (blue, green,
// red), packed one after another, top row first.  Target row r starts at
// target + r * pitchInPixels * 4; pixel k of a row gets the blue, green and red
// bytes of source pixel k in its lowest three bytes (memory order blue, green,
// red), and in its top byte, which the X8R8G8B8 format leaves unused, what a
// copy of 32-bit words brings along: each row is taken in groups of four
// pixels, and a pixel's top byte is the blue byte of the next pixel of its
// group, 0 for the last pixel of a group.  A row whose width is not a
// multiple of 4 ends in a shorter group, converted the same way: every pixel
// of every width is converted, each row is read from its own start, and
// nothing is read past width * 3 * height source bytes.  The target between
// width * 4 and pitchInPixels * 4 bytes of a row is left untouched.
//
// Nothing is written when width or height is below 1 or the pitch is below
// the width.  Any thread; no state.
#pragma once

#include <cstdint>

#include "platform/pixel_rows.h"

namespace kit {

void ConvertRows(uint8_t* target, const uint8_t* source, int32_t width, int32_t height,
                 int32_t pitchInPixels);

// The kernels, for tests and benchmarks: the platform layer's (kWord the
// reference, kSsse3 and kNeon the vector ones; targets of 4 MB and more are
// written with stores that bypass the cache where the processor has them).
using ConvertKernel = platform::RowKernel;
inline bool KernelSupported(ConvertKernel kernel) { return platform::RowKernelSupported(kernel); }
// The kernel ConvertRows uses on this processor.
inline ConvertKernel ChosenKernel() { return platform::ChosenRowKernel(); }
// ConvertRows with the given kernel; an unsupported one converts with kWord.
void ConvertRowsWith(ConvertKernel kernel, uint8_t* target, const uint8_t* source, int32_t width,
                     int32_t height, int32_t pitchInPixels);

}  // namespace kit
