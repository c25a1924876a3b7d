// Live-view windows and drawing surfaces on Windows, read back from the screen.
//
// The class is registered under the module named VarnelSDK.dll, which a test
// program that links the kit's internals does not have: the fixtures load a
// copy of the built kit from a folder of their own.  A copy, because the kit's
// file carries the block that every process of that file shares, which the kit
// tests running beside this one rely on; the copy's block is its own.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/live_window.h"
#include "platform/win32/win32.h"
#include "support/process.h"
#include "support/screen_win32.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using testsupport::Picture;

constexpr char kClassName[] = "VarnelSDK Live View Test";
constexpr auto kScreenLimit = seconds(20);  // only to catch a picture that never comes

// ---- Pictures ------------------------------------------------------------------

// A frame of distinct pixels: every row, column and channel differs from its
// neighbours, so that a row shifted by a byte of padding shows.
Picture Pattern(int32_t width, int32_t height, int32_t seed = 0) {
  Picture picture(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t r = (x * 3 + y * 11 + seed * 5) & 0xFF, g = ((x * 7) ^ (y * 5) ^ seed) & 0xFF,
                     b = (x * 5 + y * 3 + seed) & 0xFF;
      picture.Set(x, y, r << 16 | g << 8 | b);
    }
  }
  return picture;
}

// Blocks of 2 x 2 equal pixels: halving picks the same colour whichever pixel
// of a block it samples.
Picture BlockPattern(int32_t width, int32_t height) {
  const Picture half = Pattern((width + 1) / 2, (height + 1) / 2, 3);
  Picture picture(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) picture.Set(x, y, half.At(x / 2, y / 2));
  }
  return picture;
}

Picture Filled(int32_t width, int32_t height, uint32_t rgb) {
  Picture picture(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) picture.Set(x, y, rgb);
  }
  return picture;
}

// ---- The kit's module -------------------------------------------------------

class KitCopy {
 public:
  KitCopy() {
    char temp[MAX_PATH];
    if (GetTempPathA(sizeof temp, temp) == 0) return;
    folder_ = std::string(temp) + "varnel-live-window-" + std::to_string(GetCurrentProcessId());
    file_ = folder_ + "\\VarnelSDK.dll";
    const std::string kit = testsupport::TestBinDir() + "/VarnelSDK.dll";
    CreateDirectoryA(folder_.c_str(), nullptr);
    if (!CopyFileA(kit.c_str(), file_.c_str(), FALSE)) {
      error_ = "cannot copy " + kit + " (build the VarnelSDK target): error " +
               std::to_string(GetLastError());
      return;
    }
    module_ = LoadLibraryA(file_.c_str());
    if (module_ == nullptr) {
      error_ = "cannot load " + file_ + ": error " + std::to_string(GetLastError());
    }
  }
  ~KitCopy() {
    if (module_ != nullptr) FreeLibrary(module_);
    DeleteFileA(file_.c_str());
    RemoveDirectoryA(folder_.c_str());
  }
  KitCopy(const KitCopy&) = delete;
  KitCopy& operator=(const KitCopy&) = delete;

  HMODULE module() const { return module_; }
  const std::string& error() const { return error_; }

 private:
  std::string folder_, file_, error_;
  HMODULE module_ = nullptr;
};

// Destroys a window that the kit's window thread made, on that thread, and
// returns once it is gone: WM_CLOSE sent (not posted) reaches DefWindowProc's
// DestroyWindow there.  DestroyWindow from this thread would be refused by
// Windows, and under Wine it does not wait for the owning thread, so that an
// UnregisterClass right after may still find the window.
bool DestroyKitWindow(HWND window) {
  SendMessageA(window, WM_CLOSE, 0, 0);
  return IsWindow(window) == FALSE;
}

// The kit loaded and the class registered.  Windows made here are destroyed
// with DestroyKitWindow alone: the kit's way minimises first, which maps even
// a hidden window, and without a window manager Wine waits 2 s for a mapped
// window to be withdrawn when it is destroyed.
class LiveWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(kit_.module(), nullptr) << kit_.error();
    ASSERT_EQ(platform::RegisterLiveWindowClass(kClassName, &module_), platform::ClassResult::kOk);
    ASSERT_EQ(module_, kit_.module());
  }
  void TearDown() override {
    for (HWND window : windows_) DestroyKitWindow(window);
    if (module_ != nullptr) {
      EXPECT_TRUE(platform::UnregisterLiveWindowClass(kClassName, module_));
    }
  }

  HWND NewWindow(int32_t outerWidth, int32_t outerHeight, const char* title = "Live") {
    HWND window = static_cast<HWND>(
        platform::CreateLiveWindow(kClassName, title, module_, outerWidth, outerHeight));
    if (window != nullptr) windows_.push_back(window);
    return window;
  }

  KitCopy kit_;
  void* module_ = nullptr;
  std::vector<HWND> windows_;
};

// ---- Registration -------------------------------------------------------------

TEST(Win32LiveWindowClass, WithoutTheKitInTheProcessThereIsNoModuleToRegisterUnder) {
  ASSERT_EQ(GetModuleHandleA("VarnelSDK.dll"), nullptr);
  void* module = reinterpret_cast<void*>(1);
  EXPECT_EQ(platform::RegisterLiveWindowClass(kClassName, &module),
            platform::ClassResult::kNoModule);
  EXPECT_EQ(module, nullptr);
  WNDCLASSEXA found{};
  found.cbSize = sizeof found;
  EXPECT_FALSE(GetClassInfoExA(GetModuleHandleA(nullptr), kClassName, &found));
}

TEST_F(LiveWindowTest, TheClassHasTheArrowTheApplicationIconAndTheScrollBarBackground) {
  WNDCLASSEXA found{};
  found.cbSize = sizeof found;
  ASSERT_TRUE(GetClassInfoExA(static_cast<HINSTANCE>(module_), kClassName, &found));
  EXPECT_EQ(found.style, static_cast<UINT>(CS_DBLCLKS));
  EXPECT_EQ(found.hCursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(found.hIcon, LoadIconA(nullptr, IDI_APPLICATION));
  EXPECT_EQ(found.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_SCROLLBAR + 1));
  EXPECT_EQ(found.cbClsExtra, 0);
  EXPECT_EQ(found.cbWndExtra, 0);
  EXPECT_EQ(found.lpszMenuName, nullptr);
}

TEST_F(LiveWindowTest, RegisteringTwiceFailsAndUnregisteringFailsWhileAWindowOfTheClassLives) {
  void* again = nullptr;
  EXPECT_EQ(platform::RegisterLiveWindowClass(kClassName, &again),
            platform::ClassResult::kRegisterFailed);
  EXPECT_EQ(again, module_) << "the module is reported whether or not the class was new";

  HWND window = NewWindow(200, 100);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(platform::UnregisterLiveWindowClass(kClassName, module_));
  ASSERT_TRUE(DestroyKitWindow(window));
  windows_.clear();
  EXPECT_TRUE(platform::UnregisterLiveWindowClass(kClassName, module_));
  EXPECT_FALSE(platform::UnregisterLiveWindowClass(kClassName, module_)) << "already gone";
  EXPECT_EQ(platform::RegisterLiveWindowClass(kClassName, &again), platform::ClassResult::kOk);
}

// ---- Windows -------------------------------------------------------------------

TEST_F(LiveWindowTest, AWindowIsCreatedHiddenWithItsOuterSizeClassAndTitle) {
  struct Case {
    int32_t outerWidth, outerHeight;
    const char* title;
  };
  for (const Case& c : {Case{800, 600, "Camera 0 - live"}, Case{161, 121, ""},
                        Case{1286, 990, "VarnelSDK Live Video Window"}}) {
    SCOPED_TRACE(c.title);
    HWND window = NewWindow(c.outerWidth, c.outerHeight, c.title);
    ASSERT_NE(window, nullptr);
    const testsupport::WindowFacts facts = testsupport::ReadWindowFacts(window);
    EXPECT_EQ(facts.className, kClassName);
    EXPECT_EQ(facts.title, c.title);
    EXPECT_FALSE(facts.visible);
    EXPECT_EQ(facts.outerWidth, c.outerWidth);
    EXPECT_EQ(facts.outerHeight, c.outerHeight);
    EXPECT_EQ(GetParent(window), nullptr);
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & (WS_CHILD | WS_DLGFRAME | WS_VISIBLE),
              WS_DLGFRAME);

    int32_t width = -1, height = -1;
    RECT client{};
    ASSERT_TRUE(GetClientRect(window, &client));
    ASSERT_TRUE(platform::ClientSize(window, &width, &height));
    EXPECT_EQ(width, client.right);
    EXPECT_EQ(height, client.bottom);
    EXPECT_LT(width, c.outerWidth) << "the frame is outside the client area";
    EXPECT_LT(height, c.outerHeight);
  }
}

TEST_F(LiveWindowTest, AShownWindowIsVisibleAndOnTheScreenInItsBackground) {
  HWND window = NewWindow(400, 300);
  ASSERT_NE(window, nullptr);
  platform::ShowLiveWindow(window);
  EXPECT_TRUE(testsupport::ReadWindowFacts(window).visible);
  EXPECT_EQ(testsupport::ReadWindowFacts(window).outerWidth, 400) << "shown in its own size";

  int32_t width = 0, height = 0;
  ASSERT_TRUE(platform::ClientSize(window, &width, &height));
  const COLORREF colour = GetSysColor(COLOR_SCROLLBAR);
  const uint32_t background =
      uint32_t{GetRValue(colour)} << 16 | uint32_t{GetGValue(colour)} << 8 | GetBValue(colour);
  const Picture expected = Filled(width, height, background);
  const Picture seen = testsupport::WaitForClient(
      window, width, height, [&](const Picture& p) { return p == expected; }, kScreenLimit);
  EXPECT_EQ(testsupport::FirstDifference(seen, expected), "");
}

TEST(Win32LiveWindowSize, IsUnknownForNoWindowAndWithoutPlaceForTheAnswer) {
  int32_t width = 7, height = 7;
  EXPECT_FALSE(platform::ClientSize(nullptr, &width, &height));
  EXPECT_FALSE(platform::ClientSize(GetDesktopWindow(), nullptr, &height));
  EXPECT_FALSE(platform::ClientSize(GetDesktopWindow(), &width, nullptr));
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 7);
  // Any window, not only the kit's.
  RECT desktop{};
  ASSERT_TRUE(GetClientRect(GetDesktopWindow(), &desktop));
  ASSERT_TRUE(platform::ClientSize(GetDesktopWindow(), &width, &height));
  EXPECT_EQ(width, desktop.right);
  EXPECT_EQ(height, desktop.bottom);
}

// Minimising first makes this the slow path under Wine (seconds per window):
// one window shown, one hidden.
TEST_F(LiveWindowTest, DestroyingMinimisesAndDestroysAndEndsNoMessageLoop) {
  HWND shown = NewWindow(300, 200), hidden = NewWindow(300, 200);
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(hidden, nullptr);
  platform::ShowLiveWindow(shown);
  testsupport::PumpMessages(milliseconds(50));
  windows_.clear();
  EXPECT_TRUE(platform::DestroyLiveWindow(shown));
  EXPECT_TRUE(platform::DestroyLiveWindow(hidden));
  EXPECT_FALSE(IsWindow(shown));
  EXPECT_FALSE(IsWindow(hidden));
  MSG quit;
  EXPECT_FALSE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE))
      << "a quit message would end the application's own loop";

  EXPECT_FALSE(platform::DestroyLiveWindow(shown)) << "already destroyed";
  EXPECT_FALSE(platform::DestroyLiveWindow(nullptr));
}

// ---- Surfaces ------------------------------------------------------------------

// A frame's bytes ending where an inaccessible page begins: a read of one
// byte past the frame faults.
class GuardedFrame {
 public:
  explicit GuardedFrame(const Picture& frame) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    const size_t pages = (frame.pixels.size() + page - 1) / page * page;
    base_ = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, pages + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base_ == nullptr) return;
    DWORD previous = 0;
    if (!VirtualProtect(base_ + pages, page, PAGE_NOACCESS, &previous)) return;
    bytes_ = base_ + pages - frame.pixels.size();
    std::memcpy(bytes_, frame.pixels.data(), frame.pixels.size());
  }
  ~GuardedFrame() {
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
  }
  GuardedFrame(const GuardedFrame&) = delete;
  GuardedFrame& operator=(const GuardedFrame&) = delete;

  const uint8_t* bytes() const { return bytes_; }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* bytes_ = nullptr;
};

// A shown window of the kit's class with room for a 680 x 500 picture.
class SurfaceTest : public LiveWindowTest {
 protected:
  void SetUp() override {
    LiveWindowTest::SetUp();
    if (HasFatalFailure()) return;
    window_ = NewWindow(800, 600);
    ASSERT_NE(window_, nullptr);
    platform::ShowLiveWindow(window_);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(platform::ClientSize(window_, &width, &height));
    ASSERT_GE(width, 680);
    ASSERT_GE(height, 500);
  }
  void TearDown() override {
    platform::DestroySurface(surface_);
    LiveWindowTest::TearDown();
  }

  // A new surface of that size in place of the last one.
  platform::Surface* NewSurface(int32_t width, int32_t height) {
    platform::DestroySurface(surface_);
    surface_ = platform::CreateSurface(window_, width, height);
    return surface_;
  }

  // Runs draw() until the screen shows `expected` at the client area's
  // top-left corner; the first difference when it never does.
  std::string Shows(const Picture& expected, const std::function<void()>& draw) {
    const Picture seen = testsupport::WaitForClient(
        window_, expected.width, expected.height, [&](const Picture& p) { return p == expected; },
        kScreenLimit, draw);
    return testsupport::FirstDifference(seen, expected);
  }

  HWND window_ = nullptr;
  platform::Surface* surface_ = nullptr;
};

TEST_F(SurfaceTest, FramesCopiedInAndOutOneToOneArriveUnchangedWhateverTheirRowPadding) {
  struct Case {
    const char* name;
    int32_t imageWidth, imageHeight;  // the surface
    int32_t frameWidth, frameRows;    // what is copied in
  };
  const Case cases[] = {
      {"rows without padding", 640, 480, 640, 480},
      {"2 bytes of padding a row", 642, 480, 642, 480},
      {"1 byte of padding a row", 641, 480, 641, 480},
      {"3 bytes of padding a row", 643, 100, 643, 100},
      {"fewer rows than the image", 640, 200, 640, 120},
      {"more rows than the image", 641, 100, 641, 150},
      {"a narrower frame", 642, 100, 600, 100},
      {"a wider frame is cut at the image's edge", 641, 100, 680, 100},
      {"a wider padded frame", 640, 100, 643, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Surface* surface = NewSurface(c.imageWidth, c.imageHeight);
    ASSERT_NE(surface, nullptr);
    const Picture frame = Pattern(c.frameWidth, c.frameRows);
    const GuardedFrame guarded(frame);
    ASSERT_NE(guarded.bytes(), nullptr);
    // What the frame does not cover stays as the image was made: black.
    Picture expected(c.imageWidth, c.imageHeight);
    for (int32_t y = 0; y < std::min(c.frameRows, c.imageHeight); ++y) {
      for (int32_t x = 0; x < std::min(c.frameWidth, c.imageWidth); ++x) {
        expected.Set(x, y, frame.At(x, y));
      }
    }
    EXPECT_EQ(Shows(expected,
                    [&] {
                      platform::CopyIn(surface, guarded.bytes(), c.frameWidth, c.frameRows);
                      platform::CopyOut(surface, 0, 0, c.imageWidth, c.imageHeight);
                    }),
              "");
  }
}

TEST_F(SurfaceTest, ASurfaceCanBeDrawnFromAnotherThread) {
  platform::Surface* surface = NewSurface(641, 300);
  ASSERT_NE(surface, nullptr);
  const Picture frame = Pattern(641, 300, 9);
  EXPECT_EQ(Shows(frame,
                  [&] {
                    std::thread drawer([&] {
                      platform::CopyIn(surface, frame.pixels.data(), 641, 300);
                      platform::CopyOut(surface, 0, 0, 641, 300);
                    });
                    drawer.join();
                  }),
            "");
}

TEST_F(SurfaceTest, APartOfTheImageIsCopiedToTheWindowsCornerAndCutAtTheImagesEdge) {
  struct Case {
    const char* name;
    int32_t imageWidth, imageHeight;
  };
  for (const Case& c : {Case{"inside the image", 760, 560}, Case{"past its edges", 700, 500}}) {
    SCOPED_TRACE(c.name);
    platform::Surface* surface = NewSurface(c.imageWidth, c.imageHeight);
    ASSERT_NE(surface, nullptr);
    const Picture image = Pattern(c.imageWidth, c.imageHeight, 1);
    // Where the part leaves the image, the window keeps what it showed.
    Picture expected(640, 480);
    for (int32_t y = 0; y < 480 && 50 + y < c.imageHeight; ++y) {
      for (int32_t x = 0; x < 640 && 100 + x < c.imageWidth; ++x) {
        expected.Set(x, y, image.At(100 + x, 50 + y));
      }
    }
    EXPECT_EQ(Shows(expected,
                    [&] {
                      platform::FillBlack(surface, 640, 480);
                      platform::CopyIn(surface, image.pixels.data(), c.imageWidth, c.imageHeight);
                      platform::CopyOut(surface, 100, 50, 640, 480);
                    }),
              "");
  }
}

// The single pixel copied last shows that everything before it has reached
// the screen: the empty copies before it drew nothing.
TEST_F(SurfaceTest, ACopyWithoutWidthOrHeightDrawsNothing) {
  platform::Surface* surface = NewSurface(640, 480);
  ASSERT_NE(surface, nullptr);
  const Picture image = Pattern(640, 480, 2);
  Picture expected(640, 480);
  expected.Set(0, 0, image.At(0, 0));
  EXPECT_EQ(Shows(expected,
                  [&] {
                    platform::FillBlack(surface, 640, 480);
                    platform::CopyIn(surface, image.pixels.data(), 640, 480);
                    platform::CopyOut(surface, 0, 0, 0, 480);
                    platform::CopyOut(surface, 0, 0, 640, 0);
                    platform::CopyOut(surface, 0, 0, -640, 480);
                    platform::CopyOut(surface, 0, 0, 1, 1);
                  }),
            "");
}

TEST_F(SurfaceTest, FillBlackPaintsOnlyItsRectangle) {
  platform::Surface* surface = NewSurface(640, 480);
  ASSERT_NE(surface, nullptr);
  const Picture image = Pattern(640, 480, 4);
  Picture expected = image;
  for (int32_t y = 0; y < 200; ++y) {
    for (int32_t x = 0; x < 300; ++x) expected.Set(x, y, 0);
  }
  EXPECT_EQ(Shows(expected,
                  [&] {
                    platform::CopyIn(surface, image.pixels.data(), 640, 480);
                    platform::CopyOut(surface, 0, 0, 640, 480);
                    platform::FillBlack(surface, 300, 200);
                  }),
            "");
}

// Nearest-neighbour: each pixel of the destination shows one of the source
// pixels under its own area (exactly one when enlarging by a whole number).
// Wine's 24-bit StretchBlt gets red wrong on a few pixels (where red wraps
// through 0): blue and green must be right everywhere, red on nearly all.
TEST_F(SurfaceTest, StretchingShowsTheNearestPixelsOfTheSourceRectangle) {
  struct Case {
    const char* name;
    Picture image;
    int32_t sourceWidth, sourceHeight, destWidth, destHeight;
  };
  const Case cases[] = {
      {"twice the size", Pattern(320, 240, 5), 320, 240, 640, 480},
      {"three times the width, twice the height", Pattern(200, 150, 6), 200, 150, 600, 300},
      {"half the size", BlockPattern(640, 480), 640, 480, 320, 240},
      {"the top-left quarter to the whole", Pattern(400, 300, 7), 200, 150, 400, 300},
      {"enlarged by a fraction", Pattern(641, 481, 8), 641, 481, 790, 560},
      {"reduced by a fraction", Pattern(1000, 750, 9), 1000, 750, 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Surface* surface = NewSurface(c.image.width, c.image.height);
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(platform::SetNearestStretch(surface));
    // The source pixels under destination pixel d: from d * s / dest to the
    // last one that starts before (d + 1) * s / dest.
    const auto under = [](int32_t d, int32_t source, int32_t dest) {
      return std::pair<int32_t, int32_t>{d * source / dest, ((d + 1) * source - 1) / dest};
    };
    const int64_t allowedRed = int64_t{c.destWidth} * c.destHeight / 50;  // 2 %
    int64_t wrongRed = 0;
    std::string wrong;  // the first pixel wrong in blue or green
    const auto accept = [&](const Picture& seen) {
      wrongRed = 0;
      wrong.clear();
      for (int32_t y = 0; y < seen.height; ++y) {
        const auto [top, bottom] = under(y, c.sourceHeight, c.destHeight);
        for (int32_t x = 0; x < seen.width; ++x) {
          const auto [left, right] = under(x, c.sourceWidth, c.destWidth);
          const uint32_t got = seen.At(x, y);
          bool exact = false, blueGreen = false;
          for (int32_t sy = top; sy <= bottom; ++sy) {
            for (int32_t sx = left; sx <= right; ++sx) {
              exact = exact || got == c.image.At(sx, sy);
              blueGreen = blueGreen || (got & 0xFFFF) == (c.image.At(sx, sy) & 0xFFFF);
            }
          }
          if (!exact) ++wrongRed;
          if (!blueGreen && wrong.empty()) {
            char at[32];
            std::snprintf(at, sizeof at, "(%d, %d)", static_cast<int>(x), static_cast<int>(y));
            wrong = at;
          }
        }
      }
      return wrong.empty() && wrongRed <= allowedRed;
    };
    const Picture seen =
        testsupport::WaitForClient(window_, c.destWidth, c.destHeight, accept, kScreenLimit, [&] {
          platform::CopyIn(surface, c.image.pixels.data(), c.image.width, c.image.height);
          platform::StretchOut(surface, c.destWidth, c.destHeight, c.sourceWidth, c.sourceHeight);
        });
    EXPECT_TRUE(accept(seen)) << "blue or green wrong at " << (wrong.empty() ? "none" : wrong)
                              << "; red wrong on " << wrongRed << " pixels, " << allowedRed
                              << " allowed";
    RecordProperty(c.name, std::to_string(wrongRed));
  }
}

TEST_F(SurfaceTest, NoSurfaceForNoWindowNoPixelsOrAnImpossibleSize) {
  HWND gone = NewWindow(200, 100);
  ASSERT_TRUE(DestroyKitWindow(gone));
  windows_.pop_back();
  struct Case {
    const char* name;
    HWND window;
    int32_t width, height;
  };
  for (const Case& c :
       {Case{"no window", nullptr, 64, 64}, Case{"a destroyed window", gone, 64, 64},
        Case{"no width", window_, 0, 64}, Case{"no height", window_, 64, 0},
        Case{"a negative width", window_, -64, 64},
        Case{"more bytes than there are", window_, 0x7FFFFFFF, 0x7FFFFFFF},
        Case{"more than 2 GiB", window_, 40000, 20000}}) {
    SCOPED_TRACE(c.name);
    platform::Surface* surface = platform::CreateSurface(c.window, c.width, c.height);
    EXPECT_EQ(surface, nullptr);
    platform::DestroySurface(surface);
  }
  // Nothing to draw with, or nothing to draw: nothing happens.
  EXPECT_FALSE(platform::SetNearestStretch(nullptr));
  const Picture frame = Pattern(4, 4);
  platform::CopyIn(nullptr, frame.pixels.data(), 4, 4);
  platform::CopyOut(nullptr, 0, 0, 4, 4);
  platform::StretchOut(nullptr, 8, 8, 4, 4);
  platform::FillBlack(nullptr, 4, 4);
  platform::Surface* surface = NewSurface(4, 4);
  ASSERT_NE(surface, nullptr);
  platform::CopyIn(surface, nullptr, 4, 4);
  platform::CopyIn(surface, frame.pixels.data(), -4, 4);
  platform::CopyIn(surface, frame.pixels.data(), 4, -4);
}

// Each surface holds two device contexts and a bitmap: one of them kept per
// surface would use up the process's GDI handles long before the end.
TEST_F(SurfaceTest, SurfacesMadeAndReleasedOverAndOverUseNothingUp) {
  for (int i = 0; i < 40000; ++i) {
    platform::Surface* surface = platform::CreateSurface(window_, 16, 16);
    ASSERT_NE(surface, nullptr) << "after " << i << " surfaces";
    platform::DestroySurface(surface);
  }
}

}  // namespace
