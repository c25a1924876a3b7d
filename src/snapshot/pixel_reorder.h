// Reversal of the byte order of 3-byte pixels (blue, green, red <-> red, green,
// blue), shared by the TIFF and JPEG writers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit {

// target[3i + 0, 1, 2] = source[3i + 2, 1, 0] for i < pixelCount.  The buffers
// must not overlap.  Runs near memory speed: eight pixels per step in three
// 64-bit words.
void ReverseTriplets(const uint8_t* source, uint8_t* target, std::size_t pixelCount);

}  // namespace kit
