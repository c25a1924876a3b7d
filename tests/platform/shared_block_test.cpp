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
