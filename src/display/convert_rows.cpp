/*
 * Checks the arguments of a 24-to-32-bit row conversion, turns its pixel counts into byte strides
 * and hands it to the platform kernel. Both entry points share the check and the top-byte rule;
 * they differ only in whether the caller names the kernel.
 */
#include "display/convert_rows.h"

#include <cstddef>

namespace kit {
namespace {

constexpr platform::FourthByte kCarried{platform::FourthByte::Rule::kNextBlueInGroup, 0};

bool Valid(uint8_t* target, const uint8_t* source, int32_t width, int32_t height,
           int32_t pitchInPixels) {
  // With width at least 1 and the pitch no smaller, the casts to size_t below never see a negative
  // number.
  return target != nullptr && source != nullptr && width >= 1 && height >= 1 &&
         pitchInPixels >= width;
}

}  // namespace

void ConvertRowsWith(ConvertKernel kernel, uint8_t* target, const uint8_t* source, int32_t width,
                     int32_t height, int32_t pitchInPixels) {
  if (!Valid(target, source, width, height, pitchInPixels)) return;
  // Strides are in bytes: width 5 with pitch 8 gives 15 for the source and 32 for the target.
  platform::ConvertBgrRowsWith(kernel, source, 3 * static_cast<size_t>(width), target,
                               4 * static_cast<size_t>(pitchInPixels), width, height, kCarried);
}

void ConvertRows(uint8_t* target, const uint8_t* source, int32_t width, int32_t height,
                 int32_t pitchInPixels) {
  if (!Valid(target, source, width, height, pitchInPixels)) return;
  platform::ConvertBgrRows(source, 3 * static_cast<size_t>(width), target,
                           4 * static_cast<size_t>(pitchInPixels), width, height, kCarried);
}

}  // namespace kit
