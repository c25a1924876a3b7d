// The block shared by every process that loads the same kit file.  Each helper
// process links the kit's internals, so its kit file is the helper program: two
// helpers of one program file share a block, as two programs that load one
// libVarnelSDK.so do.  Each test uses a block size of its own, and so a block
// of its own.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helper_process.h"
#include "platform/platform.h"
#include "platform/posix/shared_block.h"

namespace {

using platform_test::BinDir;
using platform_test::Helper;
using platform_test::HelperPath;
using platform_test::ShmExists;

// Names the block of `size` for the helper program and removes whatever a
// failed run may leave of it.
class SharedBlock : public testing::Test {
 protected:
  void Use(std::size_t size, const std::string& program = HelperPath()) {
    Helper namer(program);
    names_.push_back(namer.Ask("name " + std::to_string(size)));
    ASSERT_EQ(names_.back().rfind("/VarnelSDK.", 0), 0u) << names_.back();
  }
  void TearDown() override {
    for (const std::string& name : names_) {
      shm_unlink(name.c_str());
      shm_unlink((name + ".lock").c_str());
    }
  }
  const std::string& Name(std::size_t i = 0) const { return names_.at(i); }

  std::vector<std::string> names_;
};

std::string Attach(Helper& h, std::size_t size) { return h.Ask("attach " + std::to_string(size)); }

TEST_F(SharedBlock, TwoProcessesSeeEachOthersWrites) {
  constexpr std::size_t kSize = 4099;
  Use(kSize);
  Helper a, b;
  ASSERT_EQ(Attach(a, kSize), "ok");
  EXPECT_EQ(a.Ask("read 0"), "0");
  EXPECT_EQ(a.Ask("read 1023"), "0");  // the last whole word
  ASSERT_EQ(a.Ask("write 0 2712847316"), "ok");
  ASSERT_EQ(Attach(b, kSize), "ok");
  EXPECT_EQ(b.Ask("read 0"), "2712847316");
  ASSERT_EQ(b.Ask("write 1023 77"), "ok");
  EXPECT_EQ(a.Ask("read 1023"), "77");
}

TEST_F(SharedBlock, LivesWhileAnyProcessHasItAndIsZeroForTheNextFirstUser) {
  constexpr std::size_t kSize = 4107;
  Use(kSize);
  {
    Helper a, b;
    ASSERT_EQ(Attach(a, kSize), "ok");
    ASSERT_EQ(a.Ask("write 5 1234"), "ok");
    ASSERT_EQ(Attach(b, kSize), "ok");
    EXPECT_EQ(a.Ask("detach"), "ok");
    EXPECT_TRUE(ShmExists(Name())) << "b still has the block";
    Helper c;
    ASSERT_EQ(Attach(c, kSize), "ok");
    EXPECT_EQ(c.Ask("read 5"), "1234") << "a later user joins the block, it does not clear it";
    EXPECT_EQ(b.Ask("detach"), "ok");
    EXPECT_EQ(c.Ask("detach"), "ok");
    EXPECT_FALSE(ShmExists(Name())) << "the last user removes the block";
    EXPECT_FALSE(ShmExists(Name() + ".lock"));
  }
  // A process that ends without detaching lets go of the block too.
  {
    Helper d;
    ASSERT_EQ(Attach(d, kSize), "ok");
    EXPECT_EQ(d.Ask("read 5"), "0");
    ASSERT_EQ(d.Ask("write 5 99"), "ok");
  }
  Helper e;
  ASSERT_EQ(Attach(e, kSize), "ok");
  EXPECT_EQ(e.Ask("read 5"), "0");
}

TEST_F(SharedBlock, BlockOfCrashedProcessesIsZeroedByTheNextFirstUser) {
  constexpr std::size_t kSize = 4111;
  Use(kSize);
  {
    Helper a, b;
    ASSERT_EQ(Attach(a, kSize), "ok");
    ASSERT_EQ(Attach(b, kSize), "ok");
    ASSERT_EQ(b.Ask("write 3 555"), "ok");
    a.Kill();
    b.Kill();
  }
  ASSERT_TRUE(ShmExists(Name())) << "killed processes cannot remove the block";
  Helper c, d;
  ASSERT_EQ(Attach(c, kSize), "ok");
  EXPECT_EQ(c.Ask("read 3"), "0");
  ASSERT_EQ(c.Ask("write 3 8"), "ok");
  ASSERT_EQ(Attach(d, kSize), "ok");
  EXPECT_EQ(d.Ask("read 3"), "8") << "only the first user zeroes the block";
}

// Another process of the user may cut the object short at any time.  The
// block is never mapped, so nothing faults: the bytes that went read as zero,
// and the next change gives the object its size again.
TEST_F(SharedBlock, AnObjectCutShortReadsAsZerosAndIsMadeWhole) {
  constexpr std::size_t kSize = 4139;
  Use(kSize);
  struct Case {
    off_t cut;
    const char* word0;
    const char* word1023;  // bytes 4092..4095, written as 0x01020304
  };
  const Case cases[] = {{0, "0", "0"}, {6, "7", "0"}, {4093, "7", "4"}, {4095, "7", "131844"}};
  Helper a;
  ASSERT_EQ(Attach(a, kSize), "ok");
  for (const Case& c : cases) {
    ASSERT_EQ(a.Ask("write 0 7"), "ok");
    ASSERT_EQ(a.Ask("write 1023 16909060"), "ok");
    const int fd = shm_open(Name().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.cut), 0);
    EXPECT_EQ(a.Ask("read 1023"), c.word1023) << "cut at " << c.cut;
    EXPECT_EQ(a.Ask("read 0"), c.word0) << "cut at " << c.cut;
    struct stat st{};
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kSize)) << "cut at " << c.cut;
  }
  Helper b;
  ASSERT_EQ(Attach(b, kSize), "ok");
  EXPECT_EQ(b.Ask("read 0"), "7");
}

TEST_F(SharedBlock, ChangesOfThreadsInTwoProcessesAreNeverLost) {
  constexpr std::size_t kSize = 4153;
  Use(kSize);
  Helper a, b;
  ASSERT_EQ(Attach(a, kSize), "ok");
  ASSERT_EQ(Attach(b, kSize), "ok");
  a.Send("add 9 3 2000");
  b.Send("add 9 3 2000");
  EXPECT_EQ(a.Receive(), "ok");
  EXPECT_EQ(b.Receive(), "ok");
  EXPECT_EQ(a.Ask("read 9"), "12000");
}

// The kit's own block of camera facts (148 bytes), in helpers that are the kit.
class CameraInfoBlock : public SharedBlock {
 protected:
  static constexpr std::size_t kInfoSize = 148;
  void SetUp() override { Use(kInfoSize); }

  // Writes `bytes` over the start of the block, as another process might.
  void Plant(const std::vector<unsigned char>& bytes) {
    const int fd = shm_open(Name().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fd);
  }
  void Cut(off_t length) {
    const int fd = shm_open(Name().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, length), 0);
    close(fd);
  }
  // The object as the next process would read it.
  std::vector<unsigned char> Bytes() {
    std::vector<unsigned char> bytes(kInfoSize + 1);
    const int fd = shm_open(Name().c_str(), O_RDONLY, 0);
    if (fd < 0) return {};
    const ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
    close(fd);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }
};

// A block: counts, then name entries (absent ones zero).
std::vector<unsigned char> Block(int32_t atInit, int32_t open,
                                 const std::vector<std::vector<unsigned char>>& names = {}) {
  std::vector<unsigned char> bytes(148, 0);
  std::memcpy(bytes.data(), &atInit, 4);
  std::memcpy(bytes.data() + 4, &open, 4);
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::memcpy(bytes.data() + 8 + 14 * i, names[i].data(),
                std::min<std::size_t>(14, names[i].size()));
  }
  return bytes;
}

std::vector<unsigned char> Text(const char* text) {
  return std::vector<unsigned char>(text, text + std::strlen(text) + 1);
}

int32_t WordAt(const std::vector<unsigned char>& bytes, std::size_t offset) {
  int32_t value = 0;
  if (bytes.size() >= offset + 4) std::memcpy(&value, bytes.data() + offset, 4);
  return value;
}

// Opens and closes by threads of two processes at once: every change counts.
TEST_F(CameraInfoBlock, OpenCountOfManyThreadsInTwoProcessesIsExact) {
  Helper a, b;
  ASSERT_EQ(a.Ask("info attach"), "ok");
  ASSERT_EQ(b.Ask("info attach"), "ok");
  ASSERT_EQ(a.Ask("info opens 3"), "ok");
  a.Send("info cycles 2 20000");
  b.Send("info cycles 2 20000");
  EXPECT_EQ(a.Receive(), "ok");
  EXPECT_EQ(b.Receive(), "ok");
  EXPECT_EQ(a.Ask("info count"), "open 3 own 3 init 0");
  EXPECT_EQ(b.Ask("info count"), "open 3 own 0 init 0");
  ASSERT_EQ(a.Ask("info closes 3"), "ok");
  EXPECT_EQ(b.Ask("info count"), "open 0 own 0 init 0");
  ASSERT_EQ(b.Ask("info closes 1"), "ok");
  EXPECT_EQ(a.Ask("info count"), "open 0 own 0 init 0") << "a close never takes the count below 0";
}

// Whatever another process wrote, what cannot be true is mended before it is
// used, and written back for every process.
TEST_F(CameraInfoBlock, WhatCannotBeTrueIsMendedForEveryProcess) {
  const std::vector<unsigned char> ff(14, 0xFF);
  std::vector<unsigned char> ffTerminated(14, 0xFF);
  ffTerminated[13] = 0;
  std::vector<unsigned char> junkAfterEnd = Text("Cam");
  junkAfterEnd.resize(14, 0);
  junkAfterEnd[10] = 'x';
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    int32_t open;        // as mended: the 2 cameras that `a` has open when not true
    const char* entry0;  // entry 0 as mended
  };
  const std::string zeros(28, '0');
  const Case cases[] = {
      {"all 0xFF", std::vector<unsigned char>(148, 0xFF), 2, zeros.c_str()},
      {"count below zero", Block(1, -148, {Text("Alpha")}), 2, "416c706861000000000000000000"},
      {"count beyond any use", Block(1, 10001), 2, zeros.c_str()},
      {"largest count", Block(1, 10000), 10000, zeros.c_str()},
      {"name without terminator", Block(1, 5, {ff}), 5, zeros.c_str()},
      {"name not printable", Block(1, 5, {ffTerminated}), 5, zeros.c_str()},
      {"junk after the terminator", Block(1, 5, {junkAfterEnd}), 5, zeros.c_str()},
      {"a name as the kit writes it", Block(1, 5, {Text("Thirteen+char")}), 5,
       "546869727465656e2b6368617200"},
  };
  Helper a, b;
  ASSERT_EQ(a.Ask("info attach"), "ok");
  ASSERT_EQ(b.Ask("info attach"), "ok");
  ASSERT_EQ(a.Ask("info opens 2"), "ok");
  for (const Case& c : cases) {
    Plant(c.bytes);
    const std::string open = std::to_string(c.open);
    EXPECT_EQ(a.Ask("info count"),
              "open " + open + " own 2 init " + std::to_string(WordAt(c.bytes, 0)))
        << c.what;
    EXPECT_EQ(b.Ask("info entry 0"), c.entry0) << c.what;
    const std::vector<unsigned char> now = Bytes();
    ASSERT_EQ(now.size(), 148u) << c.what;
    EXPECT_EQ(WordAt(now, 4), c.open) << c.what << ": the mended block is written back";
    for (int entry = 1; entry < 10; ++entry) {
      EXPECT_EQ(b.Ask("info entry " + std::to_string(entry)), zeros) << c.what;
    }
  }
}

// Planted before Init, in a process that has the kit loaded: Init answers and
// names of cameras that do not exist come back empty.
TEST_F(CameraInfoBlock, InitAndNameQueriesSurviveACutShortOrGarbageBlock) {
  const std::vector<unsigned char> ff(14, 0xFF);
  std::vector<unsigned char> ffTerminated(14, 0xFF);
  ffTerminated[13] = 0;
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;  // shorter than the block: the object is cut there
    const char* nameOf7;  // no camera 7: the temporary open's code (2), or the cache's -1
    const char* after;    // the counts once camera 0 was opened and closed again
  };
  const Case cases[] = {
      {"cut to nothing", {}, "2 -", "open 0 own 0 init 2"},
      {"cut inside the counts", {0x05, 0x00}, "2 -", "open 0 own 0 init 2"},
      {"all 0xFF", std::vector<unsigned char>(148, 0xFF), "2 -", "open 0 own 0 init 2"},
      // A camera open elsewhere, as far as anyone can tell: the cache answers.
      {"names without terminator", Block(2, 1, std::vector(10, ff)), "-1 -", "open 1 own 0 init 2"},
      {"names not printable", Block(2, 1, std::vector(10, ffTerminated)), "-1 -",
       "open 1 own 0 init 2"},
  };
  for (const Case& c : cases) {
    Helper kit(HelperPath(), {"QEL_SIM_CAMERAS=type=1,name=Alpha;type=1,name=Beta"});
    ASSERT_EQ(kit.Ask("info attach"), "ok");
    if (c.bytes.size() < kInfoSize) Cut(0);
    if (!c.bytes.empty()) Plant(c.bytes);
    EXPECT_EQ(kit.Ask("sdk init"), "2") << c.what;
    EXPECT_EQ(kit.Ask("sdk name 7"), c.nameOf7) << c.what;
    EXPECT_EQ(kit.Ask("sdk open 0"), "0") << c.what;
    EXPECT_EQ(kit.Ask("sdk name 0"), "0 416c706861") << c.what;  // "Alpha", read and cached
    EXPECT_EQ(kit.Ask("sdk name 7"), "-1 -") << c.what;          // a camera is open: the cache
    EXPECT_EQ(kit.Ask("sdk close 0"), "0") << c.what;
    EXPECT_EQ(kit.Ask("info count"), c.after) << c.what;
    EXPECT_EQ(Bytes().size(), 148u) << c.what;
  }
}

struct RemovedAtEnd {
  std::string path;
  ~RemovedAtEnd() { unlink(path.c_str()); }
};

// Processes of one kit file share a block, whatever name they were started by;
// another copy of the kit is another kit.
TEST_F(SharedBlock, OneBlockPerKitFile) {
  constexpr std::size_t kSize = 4127;
  const std::string linkPath = BinDir() + "/platform_helper.link." + std::to_string(getpid());
  const std::string copyPath = BinDir() + "/platform_helper.copy." + std::to_string(getpid());
  const RemovedAtEnd removeLink{linkPath}, removeCopy{copyPath};
  ASSERT_EQ(link(HelperPath().c_str(), linkPath.c_str()), 0) << std::strerror(errno);
  std::filesystem::copy_file(HelperPath(), copyPath);
  std::filesystem::permissions(copyPath, std::filesystem::perms::owner_all);
  Use(kSize);
  Use(kSize, copyPath);
  {
    Helper original, linked(linkPath), copied(copyPath);
    ASSERT_EQ(Attach(original, kSize), "ok");
    ASSERT_EQ(original.Ask("write 0 4242"), "ok");
    ASSERT_EQ(Attach(linked, kSize), "ok");
    EXPECT_EQ(linked.Ask("read 0"), "4242");
    ASSERT_EQ(Attach(copied, kSize), "ok");
    EXPECT_EQ(copied.Ask("read 0"), "0");
    EXPECT_NE(Name(0), Name(1));
  }
}

// Runs `body` in a child process as user nobody; returns its exit code.
template <typename Body>
int AsNobody(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(SharedBlock, IsPrivateToTheUser) {
  constexpr std::size_t kSize = 4129;
  Use(kSize);
  Helper owner;
  ASSERT_EQ(owner.Ask("umask 0"), "ok");  // the mode must not come from the umask
  ASSERT_EQ(Attach(owner, kSize), "ok");
  for (const std::string& name : {Name(), Name() + ".lock"}) {
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0) << name;
    struct stat st{};
    ASSERT_EQ(fstat(fd, &st), 0);
    close(fd);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    EXPECT_EQ(st.st_uid, geteuid()) << name;
  }
  if (geteuid() != 0) GTEST_SKIP() << "opening as another user needs root";
  const std::string name = Name();
  for (int flags : {O_RDONLY, O_RDWR}) {
    EXPECT_EQ(AsNobody([&] {
                const int fd = shm_open(name.c_str(), flags, 0);
                return fd < 0 && errno == EACCES ? 0 : 1;
              }),
              0)
        << "another user opened the block with flags " << flags;
  }
}

TEST_F(SharedBlock, RefusesABlockThatAnotherUserMade) {
  if (geteuid() != 0) GTEST_SKIP() << "making an object as another user needs root";
  constexpr std::size_t kSize = 4133;
  Use(kSize);
  const std::string name = Name();
  ASSERT_EQ(AsNobody([&] {
              const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
              return fd >= 0 && fchmod(fd, 0666) == 0 ? 0 : 1;
            }),
            0);
  Helper victim;
  EXPECT_EQ(Attach(victim, kSize), "null");
}

// A forked child has the block mapped: it is a user of its own, whichever of
// parent and child lets go first.  Here the test program is the kit.
TEST(SharedBlockFork, ForkedChildIsAUserOfItsOwn) {
  constexpr std::size_t kSize = 3001;
  char name[256];
  ASSERT_TRUE(platform::posix::SharedBlockName(kSize, name, sizeof name));
  void* block = platform::AttachSharedBlock(kSize);
  ASSERT_NE(block, nullptr);

  pid_t child = fork();
  if (child == 0) {
    platform::DetachSharedBlock(block, kSize);
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(ShmExists(name)) << "the child's detach removed the parent's block";

  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  child = fork();
  if (child == 0) {
    close(gate[1]);
    char c;
    while (read(gate[0], &c, 1) < 0 && errno == EINTR) {
    }
    platform::DetachSharedBlock(block, kSize);
    _exit(0);
  }
  close(gate[0]);
  platform::DetachSharedBlock(block, kSize);  // right after the fork
  EXPECT_TRUE(ShmExists(name)) << "the parent's detach removed the child's block";
  close(gate[1]);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(ShmExists(name)) << "the child was the last user";
  shm_unlink(name);
  shm_unlink((std::string(name) + ".lock").c_str());
}

}  // namespace
