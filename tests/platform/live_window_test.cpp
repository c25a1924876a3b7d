// Live-view windows and drawing surfaces on X11, in an Xvfb of the test's own,
// read back from the server.  Drawing is asynchronous: FinishDrawing waits for
// the server to have carried out what a surface sent before a test reads the
// window.
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/live_window.h"
#include "support/x_server_posix.h"

// Xlib's macros (None, Bool) after GoogleTest, which has names like them.
#include <X11/Xlib.h>

#include "platform/posix/live_window_x11.h"

#if defined(__SANITIZE_THREAD__)
// libX11 1.8.4 returns from an I/O error handler with the display's mutex
// already unlocked, and the call that met the error unlocks it once more.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "mutex:libX11.so\n";
}
#endif

namespace {

using platform::Surface;
using testsupport::Picture;
using testsupport::XServer;

constexpr char kClassName[] = "VarnelSDK Live View Test";
constexpr int32_t kWindowWidth = 1000, kWindowHeight = 800;

unsigned long Id(void* window) {
  return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window));
}
void* Handle(unsigned long window) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(window));
}

// ---- Pictures and memory ----------------------------------------------------

// A frame of distinct pixels: every row, column and channel differs from its
// neighbours, so that a row shifted by a byte shows.
Picture Pattern(int32_t width, int32_t height, int32_t seed = 0) {
  Picture picture(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t r = (x * 3 + y * 11 + seed * 5) & 0xFF, g = ((x * 7) ^ (y * 5) ^ seed) & 0xFF,
                     b = (x * 5 + y * 3 + seed * 13 + 1) & 0xFF;
      picture.Set(x, y, r << 16 | g << 8 | b);
    }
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

// `bytes` ending where an inaccessible page begins: a read of one byte past
// them faults.
class GuardedBytes {
 public:
  explicit GuardedBytes(size_t bytes) : size_(bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mapped_ = (bytes + page - 1) / page * page + page;
    void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(base);
    if (mprotect(base_ + mapped_ - page, page, PROT_NONE) != 0) return;
    bytes_ = base_ + mapped_ - page - bytes;
  }
  explicit GuardedBytes(const Picture& picture) : GuardedBytes(picture.pixels.size()) {
    if (bytes_ != nullptr) std::memcpy(bytes_, picture.pixels.data(), picture.pixels.size());
  }
  ~GuardedBytes() {
    if (base_ != nullptr) munmap(base_, mapped_);
  }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  uint8_t* bytes() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  size_t size_ = 0, mapped_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* bytes_ = nullptr;
};

// What the process holds that a leak would grow: descriptors (server
// connections) and System V shared memory segments it created.
int OpenDescriptors() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
  }
  return count;
}

int Threads() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/task")) {
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
  }
  return count;
}

int OwnSharedSegments() {
  std::ifstream table("/proc/sysvipc/shm");
  std::string line;
  std::getline(table, line);  // the heading
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    long key, id, perms, size, creator;
    if (fields >> key >> id >> perms >> size >> creator && creator == getpid()) ++count;
  }
  return count;
}

// ---- Fixtures ------------------------------------------------------------------

// A server of the test's own; the class registered.
class LiveWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Started()) << server_.Error();
    ASSERT_EQ(platform::RegisterLiveWindowClass(kClassName, &module_), platform::ClassResult::kOk);
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    for (void* window : windows_) platform::DestroyLiveWindow(window);
    EXPECT_TRUE(platform::UnregisterLiveWindowClass(kClassName, module_));
  }

  void* NewWindow(int32_t outerWidth, int32_t outerHeight, const char* title = "Live") {
    void* window = platform::CreateLiveWindow(kClassName, title, module_, outerWidth, outerHeight);
    if (window != nullptr) windows_.push_back(window);
    return window;
  }
  bool Destroy(void* window) {
    windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
    return platform::DestroyLiveWindow(window);
  }

  XServer server_;
  void* module_ = nullptr;
  std::vector<void*> windows_;
};

// ---- Windows -------------------------------------------------------------------

TEST_F(LiveWindowTest, AWindowIsCreatedUnmappedWithItsExactSizeClassAndTitle) {
  struct Case {
    int32_t outerWidth, outerHeight;
    const char* title;
    const char* utf8Title;
  };
  const Case cases[] = {
      {800, 600, "Camera 0 - live", "Camera 0 - live"},
      {161, 121, "", ""},
      {1286, 990, "VarnelSDK Live Video Window", "VarnelSDK Live Video Window"},
      {1, 1, "Kamera \xE4", "Kamera \xC3\xA4"},  // Latin-1, as WM_NAME's STRING is
      {300, 200, "Kamera \xC3\xA4", "Kamera \xC3\xA4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.outerWidth) + "x" + std::to_string(c.outerHeight));
    void* window = NewWindow(c.outerWidth, c.outerHeight, c.title);
    ASSERT_NE(window, nullptr);
    const testsupport::WindowFacts facts = testsupport::ReadWindowFacts(Id(window));
    ASSERT_TRUE(facts.exists);
    EXPECT_TRUE(facts.topLevel);
    EXPECT_TRUE(facts.inputOutput);
    EXPECT_FALSE(facts.mapped);
    EXPECT_EQ(facts.border, 0);
    EXPECT_EQ(facts.outerWidth, c.outerWidth);
    EXPECT_EQ(facts.outerHeight, c.outerHeight);
    EXPECT_EQ(facts.instanceName, kClassName);
    EXPECT_EQ(facts.className, kClassName);
    EXPECT_EQ(facts.title, c.title);
    EXPECT_EQ(facts.titleType, "STRING");
    EXPECT_EQ(facts.utf8Title, c.utf8Title);
    EXPECT_EQ(facts.utf8TitleType, "UTF8_STRING");
    EXPECT_EQ(facts.eventMasks, 0) << "no client selects input: nothing waits to be read";

    int32_t width = -1, height = -1;
    ASSERT_TRUE(platform::ClientSize(window, &width, &height));
    EXPECT_EQ(width, c.outerWidth);
    EXPECT_EQ(height, c.outerHeight);
  }
}

TEST_F(LiveWindowTest, AShownWindowIsMappedWhereItWasInItsSizeAndBlack) {
  void* window = NewWindow(400, 300);
  ASSERT_NE(window, nullptr);
  const testsupport::WindowFacts before = testsupport::ReadWindowFacts(Id(window));
  platform::ShowLiveWindow(window);
  const testsupport::WindowFacts after = testsupport::ReadWindowFacts(Id(window));
  EXPECT_TRUE(after.mapped);
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.outerWidth, 400);
  EXPECT_EQ(after.outerHeight, 300);
  const Picture seen = testsupport::ReadClient(Id(window), 400, 300);
  EXPECT_EQ(testsupport::FirstDifference(seen, Filled(400, 300, 0)), "") << "the background";
}

TEST_F(LiveWindowTest, DestroyingRemovesTheWindowAndItsConnection) {
  const int descriptors = OpenDescriptors();
  void* shown = NewWindow(300, 200);
  void* hidden = NewWindow(300, 200);
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(hidden, nullptr);
  EXPECT_GT(OpenDescriptors(), descriptors);
  platform::ShowLiveWindow(shown);
  EXPECT_TRUE(Destroy(shown));
  EXPECT_TRUE(Destroy(hidden));
  EXPECT_FALSE(testsupport::ReadWindowFacts(Id(shown)).exists);
  EXPECT_FALSE(testsupport::ReadWindowFacts(Id(hidden)).exists);
  EXPECT_EQ(OpenDescriptors(), descriptors);

  EXPECT_FALSE(platform::DestroyLiveWindow(shown)) << "already destroyed";
  EXPECT_FALSE(platform::DestroyLiveWindow(nullptr));
  platform::ShowLiveWindow(shown);  // unknown: nothing
}

TEST_F(LiveWindowTest, ClientSizeAnswersForAnyWindowAndOnlyForOne) {
  testsupport::XClient application;
  ASSERT_TRUE(application.Open());
  const unsigned long own = application.CreateWindow(300, 200);
  ASSERT_NE(own, 0u);

  int32_t width = -1, height = -1;
  ASSERT_TRUE(platform::ClientSize(Handle(own), &width, &height));
  EXPECT_EQ(width, 300);
  EXPECT_EQ(height, 200);
  ASSERT_TRUE(application.Resize(own, 517, 91));
  ASSERT_TRUE(platform::ClientSize(Handle(own), &width, &height));
  EXPECT_EQ(width, 517);
  EXPECT_EQ(height, 91);

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const unsigned long root = DefaultRootWindow(display);
  XCloseDisplay(display);
  ASSERT_TRUE(platform::ClientSize(Handle(root), &width, &height));
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 1024);

  ASSERT_TRUE(application.DestroyWindow(own));
  struct Case {
    const char* name;
    void* window;
    bool width, height;
  };
  for (const Case& c : {Case{"a destroyed window", Handle(own), true, true},
                        Case{"an id no client has", Handle(0x1fffffff), true, true},
                        Case{"no window", nullptr, true, true},
                        Case{"no place for the width", Handle(root), false, true},
                        Case{"no place for the height", Handle(root), true, false}}) {
    SCOPED_TRACE(c.name);
    width = height = 7;
    EXPECT_FALSE(platform::ClientSize(c.window, c.width ? &width : nullptr,
                                      c.height ? &height : nullptr));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 7);
  }
}

// Nothing is left open behind a failed call.
TEST(LiveWindowWithoutServer, NoWindowAndNoSurfaceWithoutADisplay) {
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old != nullptr ? old : "";
  const int descriptors = OpenDescriptors();
  for (const char* display : {static_cast<const char*>(nullptr), ":97531", ""}) {
    SCOPED_TRACE(display != nullptr ? display : "(unset)");
    if (display != nullptr) {
      setenv("DISPLAY", display, 1);
    } else {
      unsetenv("DISPLAY");
    }
    void* module = nullptr;
    EXPECT_EQ(platform::RegisterLiveWindowClass(kClassName, &module), platform::ClassResult::kOk);
    EXPECT_EQ(platform::CreateLiveWindow(kClassName, "Live", module, 640, 480), nullptr);
    EXPECT_EQ(platform::CreateSurface(Handle(0x200001), 64, 64), nullptr);
    int32_t width = 7, height = 7;
    EXPECT_FALSE(platform::ClientSize(Handle(0x200001), &width, &height));
    EXPECT_LE(OpenDescriptors(), descriptors);
  }
  if (old != nullptr) setenv("DISPLAY", saved.c_str(), 1);
}

// ---- Surfaces ------------------------------------------------------------------

// A shown window of the kit's, 1000 x 800, on a server with MIT-SHM or without
// (the parameter).
class SurfaceTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    XServer::Options options;
    options.sharedMemory = GetParam();
    server_.emplace(options);
    ASSERT_TRUE(server_->Started()) << server_->Error();
    ASSERT_EQ(platform::RegisterLiveWindowClass(kClassName, &module_), platform::ClassResult::kOk);
    window_ = platform::CreateLiveWindow(kClassName, "Live", module_, kWindowWidth, kWindowHeight);
    ASSERT_NE(window_, nullptr);
    platform::ShowLiveWindow(window_);
    client_.emplace();
    ASSERT_TRUE(client_->Open());
  }
  void TearDown() override {
    platform::DestroySurface(surface_);
    if (window_ != nullptr) platform::DestroyLiveWindow(window_);
  }

  // A new surface of that size in place of the last one.
  Surface* NewSurface(int32_t width, int32_t height) {
    platform::DestroySurface(surface_);
    surface_ = platform::CreateSurface(window_, width, height);
    if (surface_ != nullptr) {
      EXPECT_EQ(platform::x11::UsesSharedMemory(surface_), GetParam()) << "the server's way";
    }
    return surface_;
  }

  // The window's pixels from its corner once the server has drawn everything.
  Picture Shown(int32_t width, int32_t height) {
    platform::x11::FinishDrawing(surface_);
    return client_->Read(Id(window_), 0, 0, width, height);
  }

  std::optional<XServer> server_;
  void* module_ = nullptr;
  void* window_ = nullptr;
  Surface* surface_ = nullptr;
  std::optional<testsupport::XClient> client_;  // once the server runs
};

INSTANTIATE_TEST_SUITE_P(Server, SurfaceTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithSharedMemory" : "WithoutSharedMemory";
                         });

TEST_P(SurfaceTest, FramesCopiedInAndOutOneToOneArriveUnchanged) {
  struct Case {
    const char* name;
    int32_t imageWidth, imageHeight;  // the surface
    int32_t frameWidth, frameRows;    // what is copied in
  };
  const Case cases[] = {
      {"a multiple of 4 wide", 640, 480, 640, 480},
      {"642 wide", 642, 480, 642, 480},
      {"641 wide", 641, 480, 641, 480},
      {"643 wide", 643, 100, 643, 100},
      {"one pixel", 1, 1, 1, 1},
      {"one column", 1, 300, 1, 300},
      {"fewer rows than the image", 640, 200, 640, 120},
      {"more rows than the image", 641, 100, 641, 150},
      {"a narrower frame", 642, 100, 600, 100},
      {"a wider frame is cut at the image's edge", 641, 100, 680, 100},
      {"larger than the window: the window shows its corner", 1103, 907, 1103, 907},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface* surface = NewSurface(c.imageWidth, c.imageHeight);
    ASSERT_NE(surface, nullptr);
    platform::FillBlack(surface, kWindowWidth, kWindowHeight);
    const Picture frame = Pattern(c.frameWidth, c.frameRows);
    const GuardedBytes guarded(frame);
    ASSERT_NE(guarded.bytes(), nullptr);
    // What the frame does not cover stays as the image was made: black.
    const int32_t width = std::min(c.imageWidth, kWindowWidth);
    const int32_t height = std::min(c.imageHeight, kWindowHeight);
    Picture expected(width, height);
    for (int32_t y = 0; y < std::min(c.frameRows, height); ++y) {
      for (int32_t x = 0; x < std::min(c.frameWidth, width); ++x) {
        expected.Set(x, y, frame.At(x, y));
      }
    }
    platform::CopyIn(surface, guarded.bytes(), c.frameWidth, c.frameRows);
    platform::CopyOut(surface, 0, 0, c.imageWidth, c.imageHeight);
    EXPECT_EQ(testsupport::FirstDifference(Shown(width, height), expected), "");
  }
}

// The image keeps the picture between frames: a partial frame changes only
// its rows, and a copy out without a new frame shows the last one.
TEST_P(SurfaceTest, TheImageHoldsTheLatestPictureFrameAfterFrame) {
  constexpr int32_t kWidth = 643, kHeight = 300;
  Surface* surface = NewSurface(kWidth, kHeight);
  ASSERT_NE(surface, nullptr);
  const Picture first = Pattern(kWidth, kHeight, 1), second = Pattern(kWidth, kHeight, 2),
                top = Pattern(kWidth, 100, 3), third = Pattern(kWidth, kHeight, 4);
  const auto copy = [&](const Picture& frame) {
    platform::CopyIn(surface, frame.pixels.data(), frame.width, frame.height);
  };

  copy(first);
  platform::CopyOut(surface, 0, 0, kWidth, kHeight);
  copy(second);
  platform::CopyOut(surface, 0, 0, kWidth, kHeight);
  EXPECT_EQ(testsupport::FirstDifference(Shown(kWidth, kHeight), second), "");

  copy(top);  // rows 0-99 only
  platform::CopyOut(surface, 0, 0, kWidth, kHeight);
  Picture expected = second;
  std::copy(top.pixels.begin(), top.pixels.end(), expected.pixels.begin());
  EXPECT_EQ(testsupport::FirstDifference(Shown(kWidth, kHeight), expected), "");

  copy(third);
  copy(top);  // two frames in before one goes out
  Picture latest = third;
  std::copy(top.pixels.begin(), top.pixels.end(), latest.pixels.begin());
  platform::FillBlack(surface, kWidth, kHeight);
  platform::CopyOut(surface, 0, 0, kWidth, kHeight);
  EXPECT_EQ(testsupport::FirstDifference(Shown(kWidth, kHeight), latest), "");

  platform::FillBlack(surface, kWidth, kHeight);
  platform::CopyOut(surface, 0, 0, kWidth, kHeight);  // a repaint
  EXPECT_EQ(testsupport::FirstDifference(Shown(kWidth, kHeight), latest), "");
}

TEST_P(SurfaceTest, APartOfTheImageIsCopiedToTheWindowsCornerAndCutAtTheImagesEdge) {
  struct Case {
    const char* name;
    int32_t imageWidth, imageHeight;
    int32_t sourceX, sourceY;
  };
  const Case cases[] = {
      {"inside the image", 760, 560, 100, 50},
      {"inside, exactly to the edges", 740, 530, 100, 50},
      {"past its right and bottom edges", 700, 500, 100, 50},
      {"from before its left and top edges", 700, 500, -30, -20},
      {"entirely right of it", 700, 500, 700, 0},
      {"entirely below it", 700, 500, 0, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface* surface = NewSurface(c.imageWidth, c.imageHeight);
    ASSERT_NE(surface, nullptr);
    const Picture image = Pattern(c.imageWidth, c.imageHeight, 1);
    // Where the part leaves the image, the window keeps what it showed.
    Picture expected(640, 480);
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x) {
        const int32_t sx = c.sourceX + x, sy = c.sourceY + y;
        if (sx >= 0 && sy >= 0 && sx < c.imageWidth && sy < c.imageHeight) {
          expected.Set(x, y, image.At(sx, sy));
        }
      }
    }
    platform::FillBlack(surface, 640, 480);
    platform::CopyIn(surface, image.pixels.data(), c.imageWidth, c.imageHeight);
    platform::CopyOut(surface, c.sourceX, c.sourceY, 640, 480);
    EXPECT_EQ(testsupport::FirstDifference(Shown(640, 480), expected), "");
  }
}

TEST_P(SurfaceTest, ACopyWithoutWidthOrHeightDrawsNothing) {
  Surface* surface = NewSurface(640, 480);
  ASSERT_NE(surface, nullptr);
  const Picture image = Pattern(640, 480, 2);
  platform::FillBlack(surface, 640, 480);
  platform::CopyIn(surface, image.pixels.data(), 640, 480);
  platform::CopyOut(surface, 0, 0, 0, 480);
  platform::CopyOut(surface, 0, 0, 640, 0);
  platform::CopyOut(surface, 0, 0, -640, 480);
  platform::CopyOut(surface, 0, 0, 640, -480);
  platform::CopyOut(surface, 10, 10, 0, 0);
  EXPECT_EQ(testsupport::FirstDifference(Shown(640, 480), Filled(640, 480, 0)), "");
}

TEST_P(SurfaceTest, FillBlackPaintsOnlyItsRectangle) {
  Surface* surface = NewSurface(640, 480);
  ASSERT_NE(surface, nullptr);
  const Picture image = Pattern(640, 480, 4);
  Picture expected = image;
  for (int32_t y = 0; y < 200; ++y) {
    for (int32_t x = 0; x < 300; ++x) expected.Set(x, y, 0);
  }
  platform::CopyIn(surface, image.pixels.data(), 640, 480);
  platform::CopyOut(surface, 0, 0, 640, 480);
  platform::FillBlack(surface, 300, 200);
  platform::FillBlack(surface, 0, 480);  // nothing
  platform::FillBlack(surface, 640, -1);
  EXPECT_EQ(testsupport::FirstDifference(Shown(640, 480), expected), "");
}

// Against a nearest-neighbour stretch computed here: destination (x, y) takes
// source (x * sw / dw, y * sh / dh).  One surface, so that the destination
// image is made again when the destination size changes, and kept when not.
TEST_P(SurfaceTest, StretchingSamplesTheNearestPixelOfTheSourceRectangle) {
  constexpr int32_t kWidth = 641, kHeight = 479;
  Surface* surface = NewSurface(kWidth, kHeight);
  ASSERT_NE(surface, nullptr);
  ASSERT_TRUE(platform::SetNearestStretch(surface));
  struct Case {
    const char* name;
    int32_t sourceWidth, sourceHeight, destWidth, destHeight;
  };
  const Case cases[] = {
      {"twice the size", 320, 240, 640, 480},
      {"three times the width, twice the height", 200, 150, 600, 300},
      {"the same again", 200, 150, 600, 300},
      {"half the size", 640, 478, 320, 239},
      {"the whole image up by an odd factor", kWidth, kHeight, 997, 777},
      {"the whole image down by an odd factor", kWidth, kHeight, 333, 211},
      {"one to one", kWidth, kHeight, kWidth, kHeight},
      {"one pixel to all", 1, 1, 123, 45},
      {"a source wider and taller than the image: cut", 900, 600, 900, 600},
  };
  int seed = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture image = Pattern(kWidth, kHeight, ++seed);
    // The part of the window that nothing should draw on stays black.
    Picture expected(kWindowWidth, kWindowHeight);
    for (int32_t y = 0; y < c.destHeight; ++y) {
      for (int32_t x = 0; x < c.destWidth; ++x) {
        const int32_t sx = x * c.sourceWidth / c.destWidth, sy = y * c.sourceHeight / c.destHeight;
        if (sx < kWidth && sy < kHeight) expected.Set(x, y, image.At(sx, sy));
      }
    }
    platform::FillBlack(surface, kWindowWidth, kWindowHeight);
    platform::CopyIn(surface, image.pixels.data(), kWidth, kHeight);
    platform::StretchOut(surface, c.destWidth, c.destHeight, c.sourceWidth, c.sourceHeight);
    EXPECT_EQ(testsupport::FirstDifference(Shown(kWindowWidth, kWindowHeight), expected), "");
  }
  // Nothing to stretch: nothing drawn.
  platform::FillBlack(surface, kWindowWidth, kWindowHeight);
  platform::StretchOut(surface, 0, 300, 100, 100);
  platform::StretchOut(surface, 300, 300, 0, 100);
  platform::StretchOut(surface, -300, 300, 100, 100);
  platform::StretchOut(surface, 300, 300, 100, -100);
  EXPECT_EQ(testsupport::FirstDifference(Shown(kWindowWidth, kWindowHeight),
                                         Filled(kWindowWidth, kWindowHeight, 0)),
            "");
}

// Without any wait of the test's: each call sends what it drew.
TEST_P(SurfaceTest, DrawingReachesTheWindowWithoutBeingWaitedFor) {
  Surface* surface = NewSurface(320, 240);
  ASSERT_NE(surface, nullptr);
  const Picture frame = Pattern(320, 240, 8);
  platform::CopyIn(surface, frame.pixels.data(), 320, 240);
  platform::CopyOut(surface, 0, 0, 320, 240);
  const Picture seen = testsupport::WaitForClient(
      Id(window_), 320, 240, [&](const Picture& p) { return p == frame; },
      std::chrono::seconds(20));
  EXPECT_EQ(testsupport::FirstDifference(seen, frame), "");
}

TEST_P(SurfaceTest, NoSurfaceForNoWindowOrAnImpossibleSize) {
  void* gone = platform::CreateLiveWindow(kClassName, "Gone", module_, 200, 100);
  ASSERT_NE(gone, nullptr);
  ASSERT_TRUE(platform::DestroyLiveWindow(gone));
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const unsigned long root = DefaultRootWindow(display);
  const unsigned long inputOnly =
      XCreateWindow(display, root, 0, 0, 10, 10, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
  XSync(display, False);
  struct Case {
    const char* name;
    void* window;
    int32_t width, height;
  };
  for (const Case& c : {Case{"no window", nullptr, 64, 64},
                        Case{"a destroyed window", gone, 64, 64},
                        Case{"an id no client has", Handle(0x1fffffff), 64, 64},
                        Case{"an input-only window", Handle(inputOnly), 64, 64},
                        Case{"no width", window_, 0, 64}, Case{"no height", window_, 64, 0},
                        Case{"a negative width", window_, -64, 64},
                        Case{"more bytes than there are", window_, 0x7FFFFFFF, 0x7FFFFFFF},
                        Case{"more than 2 GiB", window_, 30000, 20000},
                        Case{"wider than X11 allows", window_, 40000, 1}}) {
    SCOPED_TRACE(c.name);
    Surface* surface = platform::CreateSurface(c.window, c.width, c.height);
    EXPECT_EQ(surface, nullptr);
    platform::DestroySurface(surface);
  }
  XCloseDisplay(display);

  // Nothing to draw with, or nothing to draw: nothing happens.
  EXPECT_FALSE(platform::SetNearestStretch(nullptr));
  const Picture frame = Pattern(4, 4);
  platform::CopyIn(nullptr, frame.pixels.data(), 4, 4);
  platform::CopyOut(nullptr, 0, 0, 4, 4);
  platform::StretchOut(nullptr, 8, 8, 4, 4);
  platform::FillBlack(nullptr, 4, 4);
  platform::x11::FinishDrawing(nullptr);
  Surface* surface = NewSurface(4, 4);
  ASSERT_NE(surface, nullptr);
  platform::CopyIn(surface, frame.pixels.data(), 4, 4);
  platform::CopyIn(surface, nullptr, 4, 4);
  platform::CopyIn(surface, Pattern(4, 4, 9).pixels.data(), -4, 4);
  platform::CopyIn(surface, Pattern(4, 4, 9).pixels.data(), 4, -4);
  platform::CopyIn(surface, Pattern(4, 4, 9).pixels.data(), 0, 4);
  platform::CopyOut(surface, 0, 0, 4, 4);
  EXPECT_EQ(testsupport::FirstDifference(Shown(4, 4), frame), "") << "the image is unchanged";
}

// A window of another depth than the screen's (the 32-bit visual): an image of
// that depth and a GC of the surface's own.
TEST_P(SurfaceTest, DrawsIntoAnApplicationWindowOfThe32BitVisual) {
  testsupport::XClient application;
  const unsigned long window = application.CreateWindow(320, 240, 32);
  if (window == 0) GTEST_SKIP() << "this server has no 32-bit TrueColor visual";
  Surface* surface = platform::CreateSurface(Handle(window), 320, 240);
  ASSERT_NE(surface, nullptr);
  const Picture frame = Pattern(320, 240, 10);
  platform::CopyIn(surface, frame.pixels.data(), 320, 240);
  platform::CopyOut(surface, 0, 0, 320, 240);
  platform::FillBlack(surface, 10, 10);
  platform::x11::FinishDrawing(surface);
  Picture expected = frame;
  for (int32_t y = 0; y < 10; ++y) {
    for (int32_t x = 0; x < 10; ++x) expected.Set(x, y, 0);
  }
  EXPECT_EQ(testsupport::FirstDifference(application.Read(window, 0, 0, 320, 240), expected), "");
  platform::DestroySurface(surface);
}

// ---- Errors --------------------------------------------------------------------

// The application's own handlers, installed before the kit's first connection.
std::atomic<int> g_applicationErrors{0};
std::atomic<int> g_applicationIoErrors{0};
int ApplicationError(Display*, XErrorEvent*) {
  ++g_applicationErrors;
  return 0;
}
int ApplicationIoError(Display*) {
  ++g_applicationIoErrors;
  return 0;
}
void ApplicationIoExit(Display*, void*) {}

// Every drawing call, over and over: on a window that is gone, the errors
// come back while the surface waits for a put, flushes or syncs, which Xlib
// reads on different paths.
void DrawEverything(Surface* surface, const Picture& frame, int times) {
  for (int i = 0; i < times; ++i) {
    platform::CopyIn(surface, frame.pixels.data(), frame.width, frame.height);
    platform::CopyOut(surface, 0, 0, frame.width, frame.height);
    platform::CopyOut(surface, 3, 3, 20, 20);
    platform::StretchOut(surface, 2 * frame.width, 2 * frame.height, frame.width, frame.height);
    platform::FillBlack(surface, 10, 10);
  }
}

TEST_P(SurfaceTest, DrawingIntoAWindowThatIsGoneEndsNothingAndTellsNoOne) {
  g_applicationErrors = 0;
  XSetErrorHandler(ApplicationError);
  testsupport::XClient application;
  const unsigned long window = application.CreateWindow(160, 120);
  ASSERT_NE(window, 0u);
  Surface* theirs = platform::CreateSurface(Handle(window), 160, 120);
  ASSERT_NE(theirs, nullptr);
  Surface* ours = NewSurface(160, 120);
  ASSERT_NE(ours, nullptr);
  const Picture frame = Pattern(160, 120, 11);
  DrawEverything(theirs, frame, 2);

  ASSERT_TRUE(application.DestroyWindow(window));  // by the application
  ASSERT_TRUE(platform::DestroyLiveWindow(window_));  // by the kit, under its surface
  window_ = nullptr;
  DrawEverything(theirs, frame, 300);
  DrawEverything(ours, frame, 300);
  platform::x11::FinishDrawing(theirs);
  platform::x11::FinishDrawing(ours);
  int32_t width = 0, height = 0;
  EXPECT_FALSE(platform::ClientSize(Handle(window), &width, &height));
  platform::DestroySurface(theirs);
  EXPECT_EQ(g_applicationErrors.load(), 0) << "the kit's errors are its own";

  // The application's handler still hears of its own.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XMapWindow(display, window);
  XSync(display, False);
  XCloseDisplay(display);
  EXPECT_EQ(g_applicationErrors.load(), 1);
  XSetErrorHandler(nullptr);
}

// The server goes away under a window, a surface and the query connection:
// every later call fails or does nothing, and the process goes on.  The
// application's own connection still goes to its own handler.
TEST(LiveWindowLostServer, LaterCallsFailAndTheProcessGoesOn) {
  g_applicationIoErrors = 0;
  XSetIOErrorHandler(ApplicationIoError);
  XServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  Display* application = XOpenDisplay(nullptr);
  ASSERT_NE(application, nullptr);
  XSetIOErrorExitHandler(application, ApplicationIoExit, nullptr);

  void* module = nullptr;
  ASSERT_EQ(platform::RegisterLiveWindowClass(kClassName, &module), platform::ClassResult::kOk);
  void* window = platform::CreateLiveWindow(kClassName, "Live", module, 320, 240);
  ASSERT_NE(window, nullptr);
  platform::ShowLiveWindow(window);
  Surface* surface = platform::CreateSurface(window, 320, 240);
  ASSERT_NE(surface, nullptr);
  Surface* stretching = platform::CreateSurface(window, 320, 240);
  ASSERT_NE(stretching, nullptr);
  const Picture frame = Pattern(320, 240, 12);
  DrawEverything(surface, frame, 2);
  DrawEverything(stretching, frame, 2);
  int32_t width = 0, height = 0;
  ASSERT_TRUE(platform::ClientSize(Handle(DefaultRootWindow(application)), &width, &height));

  server.Kill();
  DrawEverything(surface, frame, 50);
  platform::x11::FinishDrawing(surface);
  platform::DestroySurface(stretching);  // never drawn into after the loss
  // (Only once each: the display's number is free now, and another test's server
  // may take it.)
  EXPECT_FALSE(platform::ClientSize(window, &width, &height));
  EXPECT_FALSE(platform::ClientSize(Handle(DefaultRootWindow(application)), &width, &height));
  platform::ShowLiveWindow(window);
  EXPECT_FALSE(platform::DestroyLiveWindow(window));
  platform::DestroySurface(surface);

  EXPECT_EQ(g_applicationIoErrors.load(), 0) << "not told of the kit's connections";
  XSync(application, False);
  EXPECT_EQ(g_applicationIoErrors.load(), 1);
  XCloseDisplay(application);
}

// ---- Threads and resources ---------------------------------------------------

// Two surfaces drawn on two threads while the application's thread makes,
// measures and destroys windows.
TEST_F(LiveWindowTest, SurfacesOfTwoWindowsAreDrawnOnTheirOwnThreads) {
  void* left = NewWindow(320, 240);
  void* right = NewWindow(320, 240);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  platform::ShowLiveWindow(left);
  platform::ShowLiveWindow(right);
  Surface* surfaces[2] = {platform::CreateSurface(left, 320, 240),
                          platform::CreateSurface(right, 320, 240)};
  ASSERT_NE(surfaces[0], nullptr);
  ASSERT_NE(surfaces[1], nullptr);
  const Picture frames[2] = {Pattern(320, 240, 13), Pattern(320, 240, 14)};
  std::atomic<bool> stop{false};
  std::vector<std::thread> drawers;
  for (int i = 0; i < 2; ++i) {
    drawers.emplace_back([&, i] {
      while (!stop.load()) DrawEverything(surfaces[i], frames[i], 1);
    });
  }
  for (int round = 0; round < 20; ++round) {
    int32_t width = 0, height = 0;
    EXPECT_TRUE(platform::ClientSize(left, &width, &height));
    EXPECT_TRUE(platform::ClientSize(right, &width, &height));
    void* extra = NewWindow(100, 100);
    ASSERT_NE(extra, nullptr);
    EXPECT_TRUE(Destroy(extra));
  }
  stop.store(true);
  for (std::thread& drawer : drawers) drawer.join();
  for (Surface* surface : surfaces) platform::DestroySurface(surface);
}

// Each surface holds a connection and shared memory: one kept per surface
// would use up the server's clients long before the end.
TEST_F(LiveWindowTest, SurfacesMadeAndReleasedOverAndOverLeaveNothingBehind) {
  void* window = NewWindow(64, 64);
  ASSERT_NE(window, nullptr);
  platform::ShowLiveWindow(window);
  const Picture frame = Pattern(64, 64, 15);
  const int descriptors = OpenDescriptors(), segments = OwnSharedSegments();
  for (int i = 0; i < 400; ++i) {
    Surface* surface = platform::CreateSurface(window, 64, 64);
    ASSERT_NE(surface, nullptr) << "after " << i << " surfaces";
    DrawEverything(surface, frame, 1);
    platform::DestroySurface(surface);
  }
  EXPECT_EQ(OpenDescriptors(), descriptors);
  EXPECT_EQ(OwnSharedSegments(), segments);
}

// A frame of 1 MB and more is converted on threads of the surface's own (where
// the processor has them): they end with their surface.
TEST_F(LiveWindowTest, TheThreadsOfALargeFrameEndWithItsSurface) {
  void* window = NewWindow(64, 64);
  ASSERT_NE(window, nullptr);
  platform::ShowLiveWindow(window);
  const Picture frame = Pattern(641, 481, 16);
  const auto draw = [&] {
    Surface* surface = platform::CreateSurface(window, frame.width, frame.height);
    ASSERT_NE(surface, nullptr);
    DrawEverything(surface, frame, 2);
    platform::DestroySurface(surface);
  };
  // The process's first threads may start one of the runtime's own
  // (ThreadSanitizer's background thread): counted after them.
  ASSERT_NO_FATAL_FAILURE(draw());
  // A joined thread may leave the process's list of threads a moment after
  // the join (seen under an emulator): the count gets up to 2 s to come back.
  const auto settled = [](int expected) {
    for (int i = 0; i < 200 && Threads() != expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return Threads();
  };
  int threads = Threads();
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    threads = std::min(threads, Threads());
  }
  for (int i = 0; i < 20; ++i) {
    ASSERT_NO_FATAL_FAILURE(draw());
    ASSERT_EQ(settled(threads), threads) << "after " << i + 1 << " surfaces";
  }
}

// ---- Pixel conversion ------------------------------------------------------------

// The reference itself, for the layouts other servers give: the bytes of one
// pixel (blue 0x11, green 0x22, red 0x33).
TEST(PixelConversion, TheReferencePutsEachChannelWhereTheLayoutSays) {
  struct Case {
    const char* name;
    platform::x11::PixelLayout layout;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"32 bits, least significant byte first", {4, 0, 1, 2, 0}, {0x11, 0x22, 0x33, 0x00}},
      {"32 bits, most significant byte first", {4, 3, 2, 1, 0}, {0x00, 0x33, 0x22, 0x11}},
      {"32 bits with alpha", {4, 0, 1, 2, 0xFF}, {0x11, 0x22, 0x33, 0xFF}},
      {"red in the low byte", {4, 2, 1, 0, 0}, {0x33, 0x22, 0x11, 0x00}},
      {"24 bits", {3, 0, 1, 2, 0}, {0x11, 0x22, 0x33}},
      {"24 bits, most significant byte first", {3, 2, 1, 0, 0}, {0x33, 0x22, 0x11}},
  };
  const uint8_t source[6] = {0x11, 0x22, 0x33, 0x11, 0x22, 0x33};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(c.bytes.size() * 2 + 1, 0xA5);
    platform::x11::ConvertRowReference(source, out.data(), 2, c.layout);
    std::vector<uint8_t> expected = c.bytes;
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    expected.push_back(0xA5);
    EXPECT_EQ(out, expected);
  }
}

}  // namespace
