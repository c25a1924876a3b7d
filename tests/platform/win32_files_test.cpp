// Full paths and free space on Windows.
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/win32/volume_root.h"
#include "platform/win32/win32.h"

namespace {

std::string CurrentFolder() {
  char folder[MAX_PATH];
  const DWORD n = GetCurrentDirectoryA(sizeof folder, folder);
  return std::string(folder, n);
}

TEST(Win32Files, VolumeRootOfLocalAndRemotePaths) {
  struct Case {
    const char* path;
    const char* root;
  } const cases[] = {
      {"C:\\capture\\run1\\frames.avi", "C:\\"},
      {"C:\\", "C:\\"},
      {"C:", "C:"},  // no backslash: the whole path
      {"\\\\server\\share\\capture\\frames.avi", "\\\\server\\share\\"},
      {"\\\\server\\share\\", "\\\\server\\share\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\server", "\\\\server"},
      {"\\\\", "\\\\"},
      {"\\\\?\\C:\\capture\\frames.avi", "\\\\?\\C:\\"},
      {"\\capture\\frames.avi", "\\"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(c.path, platform::win32::VolumeRootLength(c.path)), c.root) << c.path;
  }
}

TEST(Win32Files, FullPathOfFilesThatExistOrNot) {
  const std::string here = CurrentFolder();
  struct Case {
    const char* path;
    std::string full;
  } const cases[] = {
      {"C:\\windows", "C:\\windows"},
      {"C:\\capture\\..\\frames\\new.bmp", "C:\\frames\\new.bmp"},
      {"C:/capture/./new.bmp", "C:\\capture\\new.bmp"},
      {"new.bmp", here + "\\new.bmp"},
  };
  for (const Case& c : cases) {
    char out[MAX_PATH];
    ASSERT_TRUE(platform::FullPath(c.path, out, sizeof out)) << c.path;
    EXPECT_STREQ(out, c.full.c_str()) << c.path;
  }
}

TEST(Win32Files, FullPathMustFitTheBufferAndTheClassicLimit) {
  const std::string full = "C:\\capture\\new.bmp";
  char out[1024];
  std::memset(out, 'x', sizeof out);
  EXPECT_FALSE(platform::FullPath(full.c_str(), out, full.size()));
  EXPECT_EQ(out[0], 'x') << "nothing is written when it does not fit";
  ASSERT_TRUE(platform::FullPath(full.c_str(), out, full.size() + 1));
  EXPECT_EQ(out, full);

  const std::string longest = "C:\\" + std::string(MAX_PATH - 4, 'a');  // 259 characters
  EXPECT_TRUE(platform::FullPath(longest.c_str(), out, sizeof out));
  EXPECT_FALSE(platform::FullPath((longest + "a").c_str(), out, sizeof out));
}

// The bytes of a volume this process may write, and all its free bytes.
struct RootSpace {
  uint64_t available = 0;
  uint64_t free = 0;
};

RootSpace SpaceOfRoot(const std::string& root) {
  ULARGE_INTEGER available{}, total{}, free{};
  EXPECT_TRUE(GetDiskFreeSpaceExA(root.c_str(), &available, &total, &free)) << root;
  return {available.QuadPart, free.QuadPart};
}

// Other programs write while the test runs: the answers agree within 1 GiB,
// which still tells bytes from KiB and one volume from another.
constexpr uint64_t kSlack = uint64_t{1} << 30;

uint64_t Distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

// The rule of both builds: what the calling process can write, its quota and
// the volume's reserve left out, not every free byte.  (Under Wine on a Linux
// volume with reserved blocks the two differ by the reserve.)
TEST(Win32Files, FreeSpaceIsWhatTheCallerMayWrite) {
  const RootSpace space = SpaceOfRoot("C:\\");
  uint64_t bytes = 0;
  ASSERT_TRUE(platform::VolumeFreeBytes("C:\\capture\\frames.avi", &bytes));
  EXPECT_LT(Distance(bytes, space.available), kSlack)
      << bytes << " reported, " << space.available << " available to the caller";
  if (Distance(space.free, space.available) > 2 * kSlack) {
    EXPECT_GT(Distance(bytes, space.free), kSlack) << "all free bytes were reported";
  }
}

TEST(Win32Files, FreeSpaceIsThatOfTheVolumeRoot) {
  const std::string here = CurrentFolder();
  struct Case {
    const char* path;
    std::string root;
  } const cases[] = {
      {"C:\\", "C:\\"},
      {"C:\\windows\\system32", "C:\\"},
      {"C:\\no-such-folder\\frames.avi", "C:\\"},  // need not exist
      {"c:/windows/../frames.avi", "C:\\"},
      {"frames.avi", here.substr(0, 3)},  // the working folder's drive
  };
  for (const Case& c : cases) {
    const uint64_t expected = SpaceOfRoot(c.root).available;
    ASSERT_GT(expected, 0u) << c.root;
    uint64_t bytes = 0;
    ASSERT_TRUE(platform::VolumeFreeBytes(c.path, &bytes)) << c.path;
    EXPECT_LT(Distance(bytes, expected), kSlack) << c.path;
  }
}

TEST(Win32Files, FreeSpaceOfAMissingDriveOrAnOverlongPathIsUnknown) {
  const DWORD drives = GetLogicalDrives();
  char letter = 0;
  for (char d = 'Y'; d >= 'D' && letter == 0; --d) {
    if ((drives & (1u << (d - 'A'))) == 0) letter = d;
  }
  ASSERT_NE(letter, 0) << "every drive letter is in use";
  uint64_t bytes = 12345;
  EXPECT_FALSE(platform::VolumeFreeBytes((std::string(1, letter) + ":\\frames.avi").c_str(), &bytes));
  EXPECT_FALSE(platform::VolumeFreeBytes(("C:\\" + std::string(MAX_PATH, 'a')).c_str(), &bytes));
  EXPECT_EQ(bytes, 12345u) << "nothing is written on failure";
}

}  // namespace
