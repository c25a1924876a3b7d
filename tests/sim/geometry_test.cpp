// Image geometry: sensor modes, windows, bin/skip and region windows.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "sim_support.h"

namespace simtest {
namespace {

using SimGeometryTest = SimTest;

// Both tables are indexed by mode number: mode 5 is 1280 x 1024 and mode 8 is 2592 x 1944.
constexpr int32_t kModeWidth[] = {320, 640, 752, 800, 1024, 1280, 1600, 2048, 2592, 3840};
constexpr int32_t kModeHeight[] = {240, 480, 480, 600, 768, 1024, 1200, 1536, 1944, 2748};

// The fields stand in the argument order of SetResolution: size first, then offset. EXPECT_EQ
// compares with the operator here and prints mismatches through the stream operator below.
struct Rect {
  int32_t w, h, x, y;
  bool operator==(const Rect& o) const { return w == o.w && h == o.h && x == o.x && y == o.y; }
};

std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
}

// Reads the current window of an open camera. The -1 values cannot pass for a real window if the
// call fails, and EXPECT rather than ASSERT lets the helper still return a value.
Rect Resolution(int32_t camera) {
  Rect r{-1, -1, -1, -1};
  EXPECT_EQ(QEL_USBIO_API_GetResolution(camera, &r.w, &r.h, &r.x, &r.y), 0);
  return r;
}

struct BinSkip {
  int32_t w, h, factor, kind;
};

// Same pattern as Resolution: the fields start at -1, a value none of the tests expects back.
BinSkip GetBinSkip(int32_t camera) {
  BinSkip b{-1, -1, -1, -1};
  EXPECT_EQ(QEL_USBIO_API_GetBinSkip(camera, &b.w, &b.h, &b.factor, &b.kind), 0);
  return b;
}

// The modes are in the order GetModeList must return them, because the vectors are compared
// element by element.
struct ModeCase {
  int32_t type;
  std::vector<int32_t> modes;
};

TEST_F(SimGeometryTest, EachModelListsAndAcceptsItsOwnModes) {
  const ModeCase cases[] = {
      {1, {1, 3, 4, 5, 6, 7, 8}}, {8, {1, 3, 4, 5, 6, 7, 8}}, {2, {1, 3, 4, 5, 6, 7}},
      {3, {1, 3, 4, 5}},          {4, {1, 3, 4, 5}},          {9, {1, 3, 4, 5}},
      {10, {1, 3, 4, 5}},         {5, {0, 1, 2}},             {6, {0, 1, 2}},
      {7, {1, 3, 4, 5, 6}},       {28, {1, 3, 4, 5, 6}},      {29, {1, 3, 4, 5, 6}},
      {11, {1, 3, 4, 5, 6, 7, 8, 9}}, {12, {1, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    Setup(("type=" + std::to_string(c.type)).c_str());
    int32_t count = -1;
    // Room for all ten mode numbers, 0 to 9; the longest list expected above has eight.
    int32_t modes[10];
    ASSERT_EQ(QEL_USBIO_API_GetModeList(0, &count, modes), 0);
    EXPECT_EQ(std::vector<int32_t>(modes, modes + count), c.modes);
    // Runs one step past both ends of the mode tables, so -1 and 10 are tried on each model as
    // well as the gaps in its list, such as mode 2 on type 1.
    for (int32_t mode = -1; mode <= 10; ++mode) {
      const bool valid = std::find(c.modes.begin(), c.modes.end(), mode) != c.modes.end();
      ASSERT_EQ(QEL_USBIO_API_SetMode(0, mode), valid ? 0 : QEL_SIM_E_ARGUMENT) << mode;
      // Must come before the lookups below: -1 and 10 are not valid indexes into kModeWidth and
      // kModeHeight.
      if (!valid) continue;
      int32_t current = -1;
      ASSERT_EQ(QEL_USBIO_API_GetMode(0, &current), 0);
      EXPECT_EQ(current, mode);
      // A new mode brings its full window at offset 0,0.
      EXPECT_EQ(Resolution(0), (Rect{kModeWidth[mode], kModeHeight[mode], 0, 0}));
    }
    QEL_USBIO_API_Close(0);
  }
}

TEST_F(SimGeometryTest, WindowsMustLieWithinTheCurrentMode) {
  Setup("type=1");
  struct WindowCase {
    Rect window;
    bool accepted;
  };
  // The smallest accepted side is 4, and offset plus size may reach the edge but not pass it: 2588
  // + 4 = 2592 and 1940 + 4 = 1944 fit, while 1 + 2592 does not. In the last two cases offset plus
  // size exceeds the 32-bit range, and they must be refused rather than wrap round to a small sum.
  const WindowCase cases[] = {
      {{640, 480, 16, 8}, true},
      {{4, 4, 2588, 1940}, true},
      {{2592, 1944, 0, 0}, true},
      {{3, 480, 0, 0}, false},
      {{640, 3, 0, 0}, false},
      {{2592, 1944, 1, 0}, false},
      {{2592, 1944, 0, 1}, false},
      {{2593, 100, 0, 0}, false},
      {{640, 480, -1, 0}, false},
      {{0, 0, 0, 0}, false},  // no switching off on a one-region model
      {{2147483647, 4, 2147483647, 0}, false},
      {{8, 8, 2147483647, 2147483647}, false},
  };
  // The window the camera should hold at this point. It starts as the full window of mode 8, in
  // which type 1 opens, and moves on with each accepted case.
  Rect last{2592, 1944, 0, 0};
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window);
    const int32_t r =
        QEL_USBIO_API_SetResolution(0, c.window.w, c.window.h, c.window.x, c.window.y);
    EXPECT_EQ(r, c.accepted ? 0 : QEL_SIM_E_ARGUMENT);
    if (c.accepted) last = c.window;
    EXPECT_EQ(Resolution(0), last);  // a refused window changes nothing
  }
  // The limit is the current mode, not the sensor: a width of 800 fits the 2592 sensor but not the
  // 640 x 480 of mode 1.
  ASSERT_EQ(QEL_USBIO_API_SetMode(0, 1), 0);
  EXPECT_EQ(QEL_USBIO_API_SetResolution(0, 800, 480, 0, 0), QEL_SIM_E_ARGUMENT);
  EXPECT_EQ(QEL_USBIO_API_SetResolution(0, 640, 480, 0, 0), 0);
}

TEST_F(SimGeometryTest, BinSkipFactorsPerModelAndKind) {
  struct ListCase {
    int32_t type;
    // The factor codes offered for kind 0 and kind 1; an empty list means the model has no
    // reduction of that kind.
    std::vector<int32_t> kind0, kind1;
  };
  const ListCase cases[] = {
      {1, {1, 3}, {1, 3}}, {2, {1, 3}, {1, 3}}, {11, {1, 3}, {1, 3}}, {3, {1}, {}},
      {4, {1}, {}},        {5, {}, {1, 3}},     {6, {}, {1, 3}},      {7, {1, 3}, {1}},
      {9, {1, 3}, {1}},    {29, {1, 3}, {1}},   {13, {}, {}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    Setup(("type=" + std::to_string(c.type)).c_str());
    for (int32_t kind : {0, 1}) {
      // One element more than the longest list expected. The last one must still be -1 after the
      // call, which shows that nothing was written past two entries.
      int32_t count = -1, factors[3] = {-1, -1, -1};
      ASSERT_EQ(QEL_USBIO_API_GetBinSkipList(0, kind, &count, factors), 0);
      EXPECT_EQ(std::vector<int32_t>(factors, factors + count), kind == 0 ? c.kind0 : c.kind1);
      EXPECT_EQ(factors[2], -1);
      // Code 2 is in none of the lists, so each model must refuse it for both kinds.
      for (int32_t code = 1; code <= 3; ++code) {
        const auto& offered = kind == 0 ? c.kind0 : c.kind1;
        const bool ok = std::find(offered.begin(), offered.end(), code) != offered.end();
        // Passing the present size back leaves the code and the kind as the sole reasons for a
        // refusal.
        const BinSkip before = GetBinSkip(0);
        EXPECT_EQ(QEL_USBIO_API_SetBinSkip(0, before.w, before.h, code, kind),
                  ok ? 0 : QEL_SIM_E_ARGUMENT)
            << "kind " << kind << " code " << code;
      }
    }
    int32_t count = 0, factors[3];
    // Asking for a kind beyond 1 is an error, unlike a valid kind without factors, which succeeds
    // with a count of 0.
    EXPECT_EQ(QEL_USBIO_API_GetBinSkipList(0, 2, &count, factors), QEL_SIM_E_ARGUMENT);
    QEL_USBIO_API_Close(0);
  }
}

TEST_F(SimGeometryTest, BinSkipReducesTheWindowUntilModeOrWindowChanges) {
  Setup("type=1");
  ASSERT_EQ(QEL_USBIO_API_SetBinSkip(0, 2592, 1944, 3, 0), 0);
  BinSkip b = GetBinSkip(0);
  EXPECT_EQ(b.w, 2592);
  EXPECT_EQ(b.h, 1944);
  EXPECT_EQ(b.factor, 3);
  EXPECT_EQ(b.kind, 0);

  // A reduction of a window keeps the window's place.
  ASSERT_EQ(QEL_USBIO_API_SetResolution(0, 640, 480, 16, 8), 0);
  EXPECT_EQ(GetBinSkip(0).factor, 0);  // a new window ends the reduction
  // SetBinSkip takes a size but no offset, so the window must stay at 16,8 where SetResolution put
  // it.
  ASSERT_EQ(QEL_USBIO_API_SetBinSkip(0, 640, 480, 1, 1), 0);
  EXPECT_EQ(Resolution(0), (Rect{640, 480, 16, 8}));
  b = GetBinSkip(0);
  EXPECT_EQ(b.factor, 1);
  EXPECT_EQ(b.kind, 1);

  // The present offset counts against the new size: 16 + 2592 = 2608 is wider than the 2592 of the
  // mode. The three calls after it fail on the code or the kind instead.
  EXPECT_EQ(QEL_USBIO_API_SetBinSkip(0, 2592, 1944, 1, 0), QEL_SIM_E_ARGUMENT);  // no room at 16,8
  EXPECT_EQ(QEL_USBIO_API_SetBinSkip(0, 640, 480, 2, 0), QEL_SIM_E_ARGUMENT);
  EXPECT_EQ(QEL_USBIO_API_SetBinSkip(0, 640, 480, 1, 2), QEL_SIM_E_ARGUMENT);
  EXPECT_EQ(QEL_USBIO_API_SetBinSkip(0, 640, 480, -1, 0), QEL_SIM_E_ARGUMENT);
  // Still the factor set before the four refused calls.
  EXPECT_EQ(GetBinSkip(0).factor, 1);

  // A mode change ends the reduction, as a new window does, and also drops the 16,8 offset.
  ASSERT_EQ(QEL_USBIO_API_SetMode(0, 5), 0);
  b = GetBinSkip(0);
  EXPECT_EQ(b.w, 1280);
  EXPECT_EQ(b.h, 1024);
  EXPECT_EQ(b.factor, 0);
  EXPECT_EQ(Resolution(0), (Rect{1280, 1024, 0, 0}));
}

TEST_F(SimGeometryTest, DualRegionModelKeepsAWindowPerSelectedRegion) {
  Setup("type=9");
  // Property 27 selects the region that the window calls work on. Region 2 is the second one of
  // this model.
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 27, 2), 0);
  EXPECT_EQ(Resolution(0), (Rect{0, 0, 0, 0}));  // not set yet: off
  ASSERT_EQ(QEL_USBIO_API_SetResolution(0, 320, 240, 8, 16), 0);
  EXPECT_EQ(Resolution(0), (Rect{320, 240, 8, 16}));
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 27, 1), 0);
  // Region 1 kept the full window while region 2 was being set.
  EXPECT_EQ(Resolution(0), (Rect{1280, 1024, 0, 0}));
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 27, 0), 0);  // number 0: the base window as well
  // Set with 0 selected, then read back with 1 selected: both numbers reach the same window.
  ASSERT_EQ(QEL_USBIO_API_SetResolution(0, 640, 480, 0, 0), 0);
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 27, 1), 0);
  EXPECT_EQ(Resolution(0), (Rect{640, 480, 0, 0}));

  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 27, 2), 0);
  ASSERT_EQ(QEL_USBIO_API_SetResolution(0, 0, 0, 5, 5), 0);  // 0 x 0 switches it off
  // The offset 5,5 passed along with 0 x 0 is not kept.
  EXPECT_EQ(Resolution(0), (Rect{0, 0, 0, 0}));
  // Switching off takes both sides at zero; a single zero side is an invalid size.
  EXPECT_EQ(QEL_USBIO_API_SetResolution(0, 0, 240, 0, 0), QEL_SIM_E_ARGUMENT);

  int32_t w, h, x, y;
  for (int32_t number : {5, -1}) {
    // Storing an out-of-range region number succeeds. The window calls are the ones that refuse
    // it, for reading as well as for setting.
    ASSERT_EQ(QEL_USBIO_API_SetReg(0, 27, number), 0);
    EXPECT_EQ(QEL_USBIO_API_SetResolution(0, 320, 240, 0, 0), QEL_SIM_E_ARGUMENT) << number;
    EXPECT_EQ(QEL_USBIO_API_GetResolution(0, &w, &h, &x, &y), QEL_SIM_E_ARGUMENT) << number;
  }
}

TEST_F(SimGeometryTest, RegionNumberMattersOnlyOnRegionModels) {
  Setup("type=1;type=1,multiroi=1");
  // Camera 0 has no regions, so the window set while 3 is selected is the same one read back with
  // 1 selected.
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 27, 3), 0);
  ASSERT_EQ(QEL_USBIO_API_SetResolution(0, 640, 480, 0, 0), 0);
  ASSERT_EQ(QEL_USBIO_API_SetReg(0, 27, 1), 0);
  EXPECT_EQ(Resolution(0), (Rect{640, 480, 0, 0}));

  ASSERT_EQ(QEL_USBIO_API_Open(1), 0);
  ASSERT_EQ(QEL_USBIO_API_SetReg(1, 27, 5), 0);  // independent regions go up to 5
  ASSERT_EQ(QEL_USBIO_API_SetResolution(1, 640, 480, 0, 0), 0);
  EXPECT_EQ(Resolution(1), (Rect{640, 480, 0, 0}));
  ASSERT_EQ(QEL_USBIO_API_SetReg(1, 27, 6), 0);
  // The number 6 was stored without complaint, but no such region exists, so the window call
  // fails.
  EXPECT_EQ(QEL_USBIO_API_SetResolution(1, 640, 480, 0, 0), QEL_SIM_E_ARGUMENT);
  ASSERT_EQ(QEL_USBIO_API_SetReg(1, 27, 1), 0);
  // The window set for region 5 left region 1 at its full size.
  EXPECT_EQ(Resolution(1), (Rect{2592, 1944, 0, 0}));
}

}  // namespace
}  // namespace simtest
