// The block shared by every process that loads the same kit file, as a
// Windows loader shares a DLL's shared section: a POSIX shared memory object
// named after the user, the kit file (device and inode) and the block's size,
// open to its owner only.  A block of another size is another block, so no
// process ever maps a block laid out for a different one.
//
// Who uses the block is told by flock(2) locks, which the kernel drops when a
// process ends, however it ends: every attached process holds a shared lock on
// its own descriptor of the block.  Attach and detach run one at a time across
// processes, under an exclusive lock on a second, empty object (the block's
// name + ".lock").  Under it, an exclusive try-lock on the block succeeds only
// when no other process is attached: attach then zeroes the block (first user)
// and detach removes both objects (last user).  A block left behind by
// processes that crashed is therefore zeroed by the next process to attach.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix/kit_file.h"
#include "platform/posix/shared_block.h"

namespace platform {
namespace {

constexpr std::size_t kNameSize = 128;
constexpr int kMaxAttachments = 4;

struct Attachment {
  void* block;
  std::size_t size;
  int fd;       // holds the shared user lock while attached
  int childFd;  // the lock of a child being forked
  char name[kNameSize];
};

// Plain, constant-initialised state: detach also works from the kit's
// destructor at process exit, after static destructors have run.
std::mutex g_mutex;
Attachment g_attachments[kMaxAttachments];
bool g_forkHandlersInstalled = false;

int Flock(int fd, int operation) {
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR);
  return result;
}

bool SameObject(int a, int b) {
  struct stat sa{}, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Ours alone: owned by this user and open to nobody else.  An object that
// another user made under our name is refused, never shared.
bool Private(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) return false;
  return (st.st_mode & 0777) == 0600 || fchmod(fd, 0600) == 0;
}

void LockName(const char* name, char* out) { std::snprintf(out, kNameSize + 8, "%s.lock", name); }

// Takes the lock that serialises attach and detach.  The last user removes the
// lock object too, so a process that waited on it may wake holding an object
// that no longer has the name: it starts again with the current one.
int TakeLock(const char* lockName) {
  for (;;) {
    const int fd = shm_open(lockName, O_RDWR | O_CREAT, 0600);
    if (fd < 0) return -1;
    if (!Private(fd) || Flock(fd, LOCK_EX) != 0) {
      close(fd);
      return -1;
    }
    const int current = shm_open(lockName, O_RDWR, 0);
    if (current < 0 && errno != ENOENT) {
      close(fd);
      return -1;
    }
    const bool same = current >= 0 && SameObject(fd, current);
    if (current >= 0) close(current);
    if (same) return fd;
    close(fd);
  }
}

// Under the lock: joins the block's users, zeroing it for the first one, and
// maps it.  `alone` tells whether no other process is attached.
void* Join(int fd, std::size_t size, bool* alone) {
  *alone = false;
  if (!Private(fd)) return nullptr;
  if (Flock(fd, LOCK_EX | LOCK_NB) == 0) {
    *alone = true;
    // Whatever the object holds is left from processes that have ended.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return nullptr;
  } else {
    if (errno != EWOULDBLOCK) return nullptr;
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_size != static_cast<off_t>(size)) return nullptr;
  }
  if (Flock(fd, LOCK_SH) != 0) return nullptr;
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return block == MAP_FAILED ? nullptr : block;
}

// A forked child shares its parent's descriptors, and with them the parent's
// lock: without a lock of its own, the parent's detach would take itself for
// the last user while the child still has the block mapped.  The child's lock
// is taken before the fork, so that it is held from the first moment.
void PrepareFork() {
  g_mutex.lock();
  for (Attachment& a : g_attachments) {
    if (a.block == nullptr) continue;
    a.childFd = shm_open(a.name, O_RDWR, 0);
    if (a.childFd >= 0 && !(SameObject(a.childFd, a.fd) && Flock(a.childFd, LOCK_SH) == 0)) {
      close(a.childFd);
      a.childFd = -1;
    }
  }
}

void ParentAfterFork() {
  for (Attachment& a : g_attachments) {
    if (a.block == nullptr || a.childFd < 0) continue;
    close(a.childFd);  // the child's copy keeps its lock
    a.childFd = -1;
  }
  g_mutex.unlock();
}

void ChildAfterFork() {
  for (Attachment& a : g_attachments) {
    if (a.block == nullptr || a.childFd < 0) continue;
    close(a.fd);
    a.fd = a.childFd;
    a.childFd = -1;
  }
  g_mutex.unlock();
}

}  // namespace

namespace posix {

bool SharedBlockName(std::size_t size, char* out, std::size_t outSize) {
  const KitFileInfo& kit = KitFile();
  if (!kit.found) return false;
  const int length = std::snprintf(out, outSize, "/VarnelSDK.%lu.%llx.%llx.%zu",
                                   static_cast<unsigned long>(geteuid()),
                                   static_cast<unsigned long long>(kit.device),
                                   static_cast<unsigned long long>(kit.inode), size);
  return length > 0 && static_cast<std::size_t>(length) < outSize &&
         static_cast<std::size_t>(length) < kNameSize;
}

}  // namespace posix

void* AttachSharedBlock(std::size_t size) {
  if (size == 0) return nullptr;
  char name[kNameSize];
  if (!posix::SharedBlockName(size, name, sizeof name)) return nullptr;
  char lockName[kNameSize + 8];
  LockName(name, lockName);

  std::lock_guard<std::mutex> guard(g_mutex);
  if (!g_forkHandlersInstalled) {
    if (pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork) != 0) return nullptr;
    g_forkHandlersInstalled = true;
  }
  Attachment* slot = nullptr;
  for (Attachment& a : g_attachments) {
    if (a.block == nullptr) {
      slot = &a;
      break;
    }
  }
  if (slot == nullptr) return nullptr;

  const int lock = TakeLock(lockName);
  if (lock < 0) return nullptr;
  void* block = nullptr;
  const int fd = shm_open(name, O_RDWR | O_CREAT, 0600);
  if (fd >= 0) {
    bool alone = false;
    block = Join(fd, size, &alone);
    if (block != nullptr) {
      slot->block = block;
      slot->size = size;
      slot->fd = fd;
      slot->childFd = -1;
      std::snprintf(slot->name, sizeof slot->name, "%s", name);
    } else {
      if (alone) {
        shm_unlink(name);
        shm_unlink(lockName);
      }
      close(fd);
    }
  }
  close(lock);
  return block;
}

void DetachSharedBlock(void* block, std::size_t /*size*/) {
  if (block == nullptr) return;
  std::lock_guard<std::mutex> guard(g_mutex);
  for (Attachment& a : g_attachments) {
    if (a.block != block) continue;
    munmap(a.block, a.size);
    char lockName[kNameSize + 8];
    LockName(a.name, lockName);
    // Without the lock the last user cannot be told: the block is then left for
    // the next first user to zero.
    const int lock = TakeLock(lockName);
    if (lock >= 0 && Flock(a.fd, LOCK_EX | LOCK_NB) == 0) {
      shm_unlink(a.name);
      shm_unlink(lockName);
    }
    close(a.fd);
    if (lock >= 0) close(lock);
    a = Attachment{};
    return;
  }
}

}  // namespace platform
