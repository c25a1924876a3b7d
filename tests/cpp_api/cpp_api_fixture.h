// Fixture of the C++ interface tests: the virtual camera configured per test,
// files in the test's scratch folder, and the virtual camera's test pattern
// to check a frame's layout against.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "support/sim_fixture.h"
#include "varnel/varnel.hpp"

namespace cppapitest {

class CppApiTest : public testsupport::SimTest {
 protected:
  std::string File(const std::string& name) const { return TempDir() + "/" + name; }
};

// The virtual camera's pattern: sample c (0 blue, 1 green, 2 red) of pixel
// (x, y) of frame n in 8 bits; monochrome models give every sample the red one.
inline uint32_t Pattern8(bool colour, int x, int y, uint32_t n, int c) {
  if (!colour || c == 2) return (static_cast<uint32_t>(x + y) + n) & 255u;
  return static_cast<uint32_t>(c == 0 ? x : y) & 255u;
}

// Where `frame` differs from the pattern of its number and layout, as
// "(x, y) sample c: seen != expected"; empty when it matches everywhere.
inline std::string PatternMismatch(const varnel::Frame& frame, bool colour) {
  const varnel::FrameView view = frame.view();
  for (int y = 0; y < view.height; ++y) {
    const uint8_t* row = view.row(y);
    for (int x = 0; x < view.width; ++x) {
      for (int c = 0; c < view.channels(); ++c) {
        const uint32_t base = Pattern8(colour, x, y, view.number, view.channels() == 1 ? 2 : c);
        uint32_t expected = base;
        uint32_t seen = 0;
        if (view.bytes_per_sample() == 1) {
          seen = row[x * view.channels() + c];
        } else {
          const uint8_t* sample = row + (x * view.channels() + c) * 2;
          seen = sample[0] | static_cast<uint32_t>(sample[1]) << 8;
          expected = base * 256 + (static_cast<uint32_t>(x) & 255u);
        }
        if (seen != expected) {
          std::ostringstream where;
          where << "(" << x << ", " << y << ") sample " << c << ": " << seen << " != " << expected;
          return where.str();
        }
      }
    }
  }
  return "";
}

// An X display for the kit's own live-view window while the object lives
// (on Linux an Xvfb of the test's own; Windows has its desktop).
class OwnDisplay {
 public:
  OwnDisplay();
  ~OwnDisplay();
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;
  // Empty when the display is there, else why not.
  std::string Problem() const;

 private:
  struct State;
  State* state_;
};

}  // namespace cppapitest
