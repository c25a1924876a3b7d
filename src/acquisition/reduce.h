// 16-bit to 8-bit sample reduction of the processing thread.
#pragma once

#include <cstdint>

namespace kit {

// For each of `rows` rows and each of its width x samplesPerPixel samples,
// destination byte i = upper byte of little-endian source sample i.  Strides in
// bytes.  Nothing happens for rows <= 0 or width <= 0.  SSE2: rows whose two
// pointers are 16-byte aligned use aligned loads and cache-bypassing stores.
// NEON (ARM): 16 samples a structure load, at any alignment, plain stores.
void Reduce16To8(const uint8_t* source, uint8_t* destination, int32_t width, int32_t rows,
                 int32_t samplesPerPixel, int32_t sourceStride, int32_t destinationStride);

// The same without vector instructions; the reference for tests and benchmarks.
void Reduce16To8Scalar(const uint8_t* source, uint8_t* destination, int32_t width, int32_t rows,
                       int32_t samplesPerPixel, int32_t sourceStride, int32_t destinationStride);

}  // namespace kit
