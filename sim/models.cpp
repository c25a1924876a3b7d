/*
 * Describes each supported sensor type in a constant table and computes exposure times from it.
 * FindModel picks the row, ExposureInputsFor names the properties to read, and their values go
 * into ExposureMs together with the same type and variant. A type missing from the table gets a
 * fallback row, for which the exposure time is 0.
 */
#include "models.h"

#include <algorithm>
#include <iterator>

namespace qelsim {
namespace {

// Sensor modes, by bit.
constexpr uint16_t kModes1And8 = 0x1FA;   // 1, 3-8
constexpr uint16_t kModes2 = 0x0FA;       // 1, 3-7
constexpr uint16_t kModes1280 = 0x03A;    // 1, 3-5
constexpr uint16_t kModesSmall = 0x007;   // 0-2
constexpr uint16_t kModes1600 = 0x07A;    // 1, 3-6
constexpr uint16_t kModes3840 = 0x3FA;    // 1, 3-9

// Bin/skip factor codes, by bit: code 1 halves, code 3 quarters.
constexpr uint8_t kHalfQuarter = 0x0A;
constexpr uint8_t kHalf = 0x02;
constexpr uint8_t kNone = 0x00;

// The line-timing values are chosen so that the typical count gives an
// exposure of 10-40 ms and the initial count one just below 0.5 ms.
constexpr Model kModels[] = {
    // type listed colour mode modes binSkip{k0,k1} clock clockV A B count typical
    {1, true, true, 8, kModes1And8, {kHalfQuarter, kHalfQuarter}, 36, 96, 180, 50, 25, 1561},
    {2, true, true, 7, kModes2, {kHalfQuarter, kHalfQuarter}, 40, 40, 300, 100, 26, 1561},
    {3, true, true, 5, kModes1280, {kHalf, kNone}, 38, 38, 1200, 215, 13, 537},
    {4, true, false, 5, kModes1280, {kHalf, kNone}, 40, 40, 450, 87, 26, 1049},
    {5, true, true, 2, kModesSmall, {kNone, kHalfQuarter}, 38, 38, 1300, 283, 11, 480},
    {6, true, false, 2, kModesSmall, {kNone, kHalfQuarter}, 38, 38, 1300, 283, 11, 480},
    {7, true, true, 6, kModes1600, {kHalfQuarter, kHalf}, 37, 37, 1100, 278, 13, 537},
    {8, true, false, 8, kModes1And8, {kHalfQuarter, kHalfQuarter}, 36, 96, 180, 50, 25, 1561},
    {9, true, false, 5, kModes1280, {kHalfQuarter, kHalf}, 40, 85, 0, 98, 12, 512},
    {10, true, true, 5, kModes1280, {kHalfQuarter, kHalf}, 40, 85, 0, 98, 12, 512},
    {11, true, false, 9, kModes3840, {kHalfQuarter, kHalfQuarter}, 30, 30, 100, 800, 13, 386},
    {12, true, true, 9, kModes3840, {kHalfQuarter, kHalfQuarter}, 30, 30, 100, 800, 13, 386},
    {28, true, false, 6, kModes1600, {kHalfQuarter, kHalf}, 35, 97, 0, 85, 12, 512},
    {29, true, true, 6, kModes1600, {kHalfQuarter, kHalf}, 35, 97, 0, 85, 12, 512},
};

// Mode 1 is both its full size and its one valid mode; listed is false so callers can tell it from
// a real row.
constexpr Model kUnknownModel = {0, false, false, 1, 0x002, {kNone, kNone}, 40, 40, 0, 0, 0, 0};

// Unsigned arithmetic wraps by definition, whereas signed overflow would be undefined.
uint32_t U32(int32_t v) { return static_cast<uint32_t>(v); }

}  // namespace

// The reference points to static storage and stays valid for the whole run.
const Model& FindModel(int32_t type) {
  auto it = std::find_if(std::begin(kModels), std::end(kModels),
                         [type](const Model& m) { return m.type == type; });
  return it == std::end(kModels) ? kUnknownModel : *it;
}

// The same four types share one case group in ExposureMs; keep the two in step.
bool IsDualRegion(int32_t type) { return type == 9 || type == 10 || type == 28 || type == 29; }

int BinSkipFactors(const Model& model, int32_t kind, int32_t factors[8]) {
  if (kind != 0 && kind != 1) return 0;
  int n = 0;
  // Bit 0 is skipped, so at most seven codes are written; mask 0x0A yields 1 and 3 and returns 2.
  for (int code = 1; code < 8; ++code) {
    if (model.binSkip[kind] & (1u << code)) factors[n++] = code;
  }
  return n;
}

ExposureInputs ExposureInputsFor(int32_t type, int32_t variant) {
  if (IsDualRegion(type)) return {variant == 1 ? 52 : 15, 90, 54};
  return {15, 87, 78};
}

// The device's own timing: integer sums and products wrap at 32 bits, the
// rest is computed in double precision.
double ExposureMs(int32_t type, int32_t variant, uint32_t count, int32_t clockMHz, int32_t a,
                  int32_t b) {
  // Clock ticks per millisecond: 36 MHz gives 36000. The product wraps before the conversion, and
  // a zero result is caught below before it can divide.
  const double m = static_cast<double>(U32(clockMHz) * 1000u);
  if (m == 0.0) return 0.0;
  const double n = static_cast<double>(count);
  const uint32_t ab = U32(a) + U32(b);
  switch (type) {
    case 1:
    case 8:
      // With the table's values for type 1, (180 + 50 + 1 + 468) * 25 / 36000 is about 0.485 ms.
      return (static_cast<double>(ab + 1u) + 468.0) / m * n;
    case 2:
      return (static_cast<double>(ab + 369u) * n - 463.0) / m;
    case 3:
      return static_cast<double>(ab) * n / m;
    case 4:
      return (static_cast<double>(ab + 226u) * n - 180.0) / m;
    case 5:
    case 6: {
      // The test keeps the unsigned subtraction from wrapping to a huge value when the sum is
      // below 255.
      const double extra = ab >= 255u ? static_cast<double>(ab - 255u) : 0.0;
      return (static_cast<double>(ab) * n + extra) / m;
    }
    case 7:
      return (static_cast<double>(ab) * n - 262.0) / m;
    case 9:
    case 10:
    case 28:
    case 29: {
      // A value of exactly 1 in a adds one line; other values have no effect here.
      const uint32_t lines = U32(a) == 1u ? count + 1u : count;
      // Just the low 11 bits of b count. For type 9 with variant 0, b = 98 gives 784, doubled to
      // 1568, and 12 lines at 40 MHz take about 0.47 ms.
      uint32_t perLine = (U32(b) & 0x7FFu) * 8u;
      if (variant == 0) perLine *= 2u;
      return static_cast<double>(lines * perLine) / m;
    }
    case 11:
    case 12: {
      // Here a is not used. With b = 800, twoB is 1600, so x is 2148; 13 lines at 30 MHz with
      // variant 0 give 28934 / 60000, about 0.48 ms.
      const int32_t twoB = static_cast<int32_t>(U32(b) * 2u);
      const double x = twoB <= 1648 ? 2148.0 : static_cast<double>(static_cast<int32_t>(U32(twoB) + 94u));
      const double k = variant == 1 ? 3.33 : 2.0;
      return (x * n + 1010.0) / (k * m);
    }
    default:
      return 0.0;
  }
}

}  // namespace qelsim
