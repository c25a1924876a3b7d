// Time, files and volumes, and the message box.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

double Ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

TEST(Time, TickNeverGoesBackAndFollowsTheClock) {
  // Each tick read is bracketed by clock reads, so the comparison holds however
  // the test is preempted.
  const Clock::time_point before = Clock::now();
  const uint32_t first = platform::TickMs();
  const Clock::time_point afterFirst = Clock::now();
  uint32_t last = first;
  Clock::time_point beforeLast = afterFirst;
  while (Ms(before, Clock::now()) < 200) {
    beforeLast = Clock::now();
    const uint32_t now = platform::TickMs();
    // Differences wrap with the counter, as callers compute them.
    ASSERT_LT(static_cast<uint32_t>(now - last), 1000u) << "the tick went back";
    last = now;
  }
  const Clock::time_point after = Clock::now();
  const double ticked = static_cast<uint32_t>(last - first);
  EXPECT_GE(ticked, Ms(afterFirst, beforeLast) - 1);
  EXPECT_LE(ticked, Ms(before, after) + 1);
}

void Ignore(int) {}

// A signal does not shorten the sleep, and the sleep is never shorter than asked.
TEST(Time, SleepLastsAtLeastTheTimeAskedThroughSignals) {
  struct sigaction action{};
  action.sa_handler = Ignore;  // no SA_RESTART: the sleep sees EINTR
  ASSERT_EQ(sigaction(SIGALRM, &action, nullptr), 0);
  itimerval every10ms{{0, 10000}, {0, 10000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every10ms, nullptr), 0);
  for (uint32_t ms : {1u, 35u, 120u}) {
    const Clock::time_point start = Clock::now();
    const uint32_t tick = platform::TickMs();
    platform::SleepMs(ms);
    EXPECT_GE(MsSince(start), ms) << ms;
    EXPECT_GE(platform::TickMs() - tick, ms) << ms;
    EXPECT_LT(MsSince(start), ms + 2000) << ms;
  }
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  platform::SleepMs(0);  // only gives way
}

// A scratch folder with a file, a sub-folder and a symbolic link to it.
class Files : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/varnel-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char* real = realpath(pattern, nullptr);
    root_ = real;
    std::free(real);
    ASSERT_EQ(mkdir((root_ + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink((root_ + "/sub").c_str(), (root_ + "/link").c_str()), 0);
    const int fd = open((root_ + "/sub/file.txt").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(chdir(root_.c_str()), 0);
  }
  void TearDown() override {
    if (!root_.empty()) std::filesystem::remove_all(root_);
  }
  std::string root_;
};

TEST_F(Files, FullPathOfFilesThatExistOrNot) {
  struct Case {
    const char* path;
    const char* full;  // below the scratch folder; null when there is none
  } const cases[] = {
      {"sub/file.txt", "/sub/file.txt"},
      {"sub/new.bmp", "/sub/new.bmp"},           // need not exist
      {"./sub/../sub/new.bmp", "/sub/new.bmp"},  // the folder is made canonical
      {"link/file.txt", "/sub/file.txt"},
      {"link/new.bmp", "/sub/new.bmp"},
      {"new.bmp", "/new.bmp"},  // in the working folder
      {"sub/", "/sub"},
      {"missing/new.bmp", nullptr},       // its folder must exist
      {"sub/file.txt/new.bmp", nullptr},  // a file is no folder
      {"", nullptr},
  };
  for (const Case& c : cases) {
    char out[4096];
    const bool formed = platform::FullPath(c.path, out, sizeof out);
    EXPECT_EQ(formed, c.full != nullptr) << c.path;
    if (formed && c.full != nullptr) {
      EXPECT_EQ(out, root_ + c.full) << c.path;
    }
  }
  char out[4096];
  ASSERT_TRUE(platform::FullPath((root_ + "/sub/new.bmp").c_str(), out, sizeof out));
  EXPECT_EQ(out, root_ + "/sub/new.bmp");
  ASSERT_TRUE(platform::FullPath("/", out, sizeof out));
  EXPECT_STREQ(out, "/");
}

TEST_F(Files, FullPathMustFitWithItsTerminator) {
  const std::string full = root_ + "/sub/new.bmp";
  char out[4096];
  std::memset(out, 'x', sizeof out);
  EXPECT_FALSE(platform::FullPath("sub/new.bmp", out, full.size()));
  EXPECT_EQ(out[0], 'x') << "nothing is written when it does not fit";
  ASSERT_TRUE(platform::FullPath("sub/new.bmp", out, full.size() + 1));
  EXPECT_EQ(out, full);
}

// A tmpfs of known size, mounted in a mount namespace of a child process: the
// free space is exact there, for the folder and for a file that does not exist
// yet.
struct TmpfsReport {
  bool mounted;
  bool answered;  // every call that should answer did
  uint64_t folder, fileToBe, afterOneMiB;
  bool missingFolderFails;
};

TmpfsReport MeasureTmpfs(const std::string& mountPoint) {
  TmpfsReport r{};
  r.mounted = unshare(CLONE_NEWNS) == 0 &&
              mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
              mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=8m") == 0;
  if (!r.mounted) return r;
  static char megabyte[1 << 20];
  const int fd = open((mountPoint + "/data").c_str(), O_CREAT | O_WRONLY, 0600);
  r.answered = platform::VolumeFreeBytes(mountPoint.c_str(), &r.folder) &&
               platform::VolumeFreeBytes((mountPoint + "/new.avi").c_str(), &r.fileToBe) &&
               fd >= 0 && write(fd, megabyte, sizeof megabyte) == sizeof megabyte &&
               platform::VolumeFreeBytes((mountPoint + "/data").c_str(), &r.afterOneMiB);
  uint64_t unused = 0;
  r.missingFolderFails =
      !platform::VolumeFreeBytes((mountPoint + "/missing/new.avi").c_str(), &unused);
  return r;
}

TEST_F(Files, VolumeFreeBytesOfAFolderAndOfAFileToBe) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  if (child == 0) {
    const TmpfsReport r = MeasureTmpfs(root_ + "/sub");
    _exit(write(pipeFds[1], &r, sizeof r) == sizeof r ? 0 : 1);
  }
  close(pipeFds[1]);
  TmpfsReport r{};
  const bool got = read(pipeFds[0], &r, sizeof r) == sizeof r;
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(got);
  if (!r.mounted) GTEST_SKIP() << "no tmpfs can be mounted here";
  ASSERT_TRUE(r.answered);
  EXPECT_EQ(r.folder, 8u << 20);
  EXPECT_EQ(r.fileToBe, 8u << 20);
  EXPECT_EQ(r.afterOneMiB, 7u << 20);
  EXPECT_TRUE(r.missingFolderFails) << "a file in a folder that does not exist has no volume";
}

// The free space is what an ordinary process can write.  An ext4 volume that
// keeps a quarter of its blocks for the privileged, mounted in a mount
// namespace of a child process: an unprivileged writer fills it with exactly
// the bytes reported, far fewer than the free blocks hold.
struct ReservedVolumeReport {
  bool mounted;
  bool answered;
  uint64_t reported, freeBlockBytes, written;
};

// Bytes an unprivileged process writes into `folder` (a descriptor) before the
// volume refuses more.
uint64_t FillAsNobody(int folder) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    uint64_t written = 0;
    if (setgid(65534) == 0 && setuid(65534) == 0) {
      const int fd = openat(folder, "fill", O_CREAT | O_WRONLY, 0600);
      static char block[1 << 16];
      for (std::size_t size = sizeof block; fd >= 0 && size >= 1; size /= 16) {
        for (ssize_t n; (n = write(fd, block, size)) > 0;) written += static_cast<uint64_t>(n);
      }
    }
    _exit(write(pipeFds[1], &written, sizeof written) == sizeof written ? 0 : 1);
  }
  close(pipeFds[1]);
  uint64_t written = 0;
  if (read(pipeFds[0], &written, sizeof written) != sizeof written) written = 0;
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  return written;
}

ReservedVolumeReport MeasureReservedVolume(const std::string& image, const std::string& mountPoint) {
  ReservedVolumeReport r{};
  r.mounted = unshare(CLONE_NEWNS) == 0 &&
              mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
              std::system(("mount -o loop " + image + " " + mountPoint + " 2>/dev/null").c_str()) == 0 &&
              chmod(mountPoint.c_str(), 0777) == 0;
  if (!r.mounted) return r;
  struct statvfs vfs{};
  r.answered = platform::VolumeFreeBytes((mountPoint + "/new.avi").c_str(), &r.reported) &&
               statvfs(mountPoint.c_str(), &vfs) == 0;
  r.freeBlockBytes = static_cast<uint64_t>(vfs.f_bfree) * vfs.f_frsize;
  const int folder = open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY);
  r.written = folder >= 0 ? FillAsNobody(folder) : 0;
  if (folder >= 0) close(folder);
  return r;
}

TEST_F(Files, VolumeFreeBytesIsWhatAnOrdinaryProcessCanWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a volume needs root";
  const std::string image = root_ + "/volume.img";
  if (std::system(("truncate -s 16M " + image + " && mkfs.ext4 -q -m 25 " + image +
                   " >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "mkfs.ext4 not available (Debian package e2fsprogs)";
  }
  ASSERT_EQ(mkdir((root_ + "/volume").c_str(), 0700), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  if (child == 0) {
    const ReservedVolumeReport r = MeasureReservedVolume(image, root_ + "/volume");
    _exit(write(pipeFds[1], &r, sizeof r) == sizeof r ? 0 : 1);
  }
  close(pipeFds[1]);
  ReservedVolumeReport r{};
  const bool got = read(pipeFds[0], &r, sizeof r) == sizeof r;
  close(pipeFds[0]);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(got);
  if (!r.mounted) GTEST_SKIP() << "no loop device can be mounted here";
  ASSERT_TRUE(r.answered);
  EXPECT_GT(r.written, 8u << 20) << "the writer filled the volume";
  EXPECT_LE(r.written, r.reported);
  EXPECT_LT(r.reported - r.written, 64u << 10) << "reported " << r.reported << ", written " << r.written;
  EXPECT_GT(r.freeBlockBytes, r.reported + (3u << 20)) << "the privileged reserve is not counted";
}

TEST_F(Files, VolumeFreeBytesOfAFileToBeNeedsItsFolder) {
  uint64_t free = 0;
  EXPECT_TRUE(platform::VolumeFreeBytes("sub/new.avi", &free));
  EXPECT_GT(free, 0u);
  EXPECT_FALSE(platform::VolumeFreeBytes("missing/new.avi", &free));
  EXPECT_FALSE(platform::VolumeFreeBytes("", &free));
}

// Pages of `path` in the page cache among its first `bytes` bytes, and pages in all.
std::pair<size_t, size_t> CachedPages(const std::string& path, int64_t bytes) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return {0, 0};
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t pages = (static_cast<size_t>(bytes) + page - 1) / page;
  void* map = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return {0, 0};
  std::vector<unsigned char> resident(pages);
  const bool asked = mincore(map, static_cast<size_t>(bytes), resident.data()) == 0;
  munmap(map, static_cast<size_t>(bytes));
  size_t cached = 0;
  for (unsigned char r : resident) cached += r & 1;
  return {asked ? cached : 0, pages};
}

TEST_F(Files, WriteBehindLetsGoOfTheRecordingBehindItsWindow) {
  struct statfs volume {};
  ASSERT_EQ(statfs(root_.c_str(), &volume), 0);
  if (volume.f_type == 0x01021994) GTEST_SKIP() << "a volume in memory keeps every page";
  constexpr int64_t kPiece = 1 << 20, kPieces = 24;
  const std::string path = root_ + "/recording.bin";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::setvbuf(file, nullptr, _IONBF, 0);
  platform::WriteBehind writeBehind;
  writeBehind.window = 4 * kPiece;
  platform::StartWriteBehind(writeBehind, file, 0);
  std::vector<unsigned char> piece(kPiece);
  for (int64_t i = 0; i < kPieces; ++i) {
    std::fill(piece.begin(), piece.end(), static_cast<unsigned char>(i + 1));
    if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
      std::fclose(file);
      GTEST_SKIP() << "the volume is full";
    }
    platform::AdvanceWriteBehind(writeBehind, (i + 1) * kPiece);
  }
  EXPECT_EQ(writeBehind.handed, kPieces * kPiece);
  EXPECT_EQ(writeBehind.settled, (kPieces - 4) * kPiece);
  ASSERT_EQ(std::fclose(file), 0);
  // Behind the window the pages were written and dropped (a page or two may
  // still sit in a per-processor batch); the window is still cached.
  const auto [behind, behindPages] = CachedPages(path, (kPieces - 4) * kPiece);
  EXPECT_LT(behind, behindPages / 4) << behind << " of " << behindPages << " pages still cached";
  // Every byte is there.
  std::ifstream in(path, std::ios::binary);
  for (int64_t i = 0; i < kPieces; ++i) {
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(piece.data()), kPiece)) << i;
    EXPECT_EQ(std::count(piece.begin(), piece.end(), static_cast<unsigned char>(i + 1)), kPiece) << i;
  }
  EXPECT_FALSE(in.read(reinterpret_cast<char*>(piece.data()), 1));
}

TEST(WriteBehind, AStreamWithoutAFileIsWrittenAsWithout) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* out = fdopen(fds[1], "wb");
  ASSERT_NE(out, nullptr);
  std::setvbuf(out, nullptr, _IONBF, 0);
  platform::WriteBehind writeBehind;
  writeBehind.window = 0;
  platform::StartWriteBehind(writeBehind, out, 0);
  ASSERT_EQ(std::fwrite("frame", 1, 5, out), 5u);
  platform::AdvanceWriteBehind(writeBehind, 5);
  EXPECT_EQ(writeBehind.file, nullptr) << "a pipe takes no write-back";
  ASSERT_EQ(std::fwrite("frame", 1, 5, out), 5u);
  platform::AdvanceWriteBehind(writeBehind, 10);  // nothing more asked of the pipe
  std::fclose(out);
  char got[16] = {};
  EXPECT_EQ(read(fds[0], got, sizeof got), 10);
  EXPECT_STREQ(got, "frameframe");
  close(fds[0]);
}

TEST(MessageBox, IsOneLineOnStandardError) {
  testing::internal::CaptureStderr();
  platform::ShowMessageBox("Error: QEL_USB_CMO.dll is missing!", "VarnelSDK DLL");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "VarnelSDK DLL: Error: QEL_USB_CMO.dll is missing!\n");
}

}  // namespace
