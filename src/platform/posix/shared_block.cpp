// The block shared by every process that loads the same kit file, as a
// Windows loader shares a DLL's shared section: a POSIX shared memory object
// named after the user, the kit file (device and inode) and the block's size,
// open to its owner only.  A block of another size is another block, so no
// process ever meets a block laid out for a different one.
//
// Who uses the block is told by flock(2) locks, which the kernel drops when a
// process ends, however it ends: every attached process holds a shared lock on
// its own descriptor of the block.  Attach and detach run one at a time across
// processes, under an exclusive lock on a second, empty object (the block's
// name + ".lock").  Under it, an exclusive try-lock on the block succeeds only
// when no other process is attached: attach then zeroes the block (first user)
// and detach removes both objects (last user).  A block left behind by
// processes that crashed is therefore zeroed by the next process to attach.
//
// The object is never mapped: any process of the user can cut it short, and a
// mapping would fault (SIGBUS) on the bytes that went.  Each change reads the
// whole block with pread(2) and writes it back with pwrite(2), under a write
// lock of the open file description (F_OFD_SETLKW) on the block, which keeps
// out every other process; the threads of this one are kept out by g_mutex.
// Missing bytes read as zero and the write-back gives the object its size again.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>  // shm_open
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix/kit_file.h"
#include "platform/posix/shared_block.h"

namespace platform {
namespace {

constexpr std::size_t kNameSize = 128;
constexpr int kMaxAttachments = 4;
constexpr std::size_t kMaxBlockSize = 8192;  // a copy of the block lives on the stack

// A handle is the address of its slot.
struct Attachment {
  bool used;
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

// The write lock of this open file description on the whole block; other
// descriptions (other processes, a forked child's own one) wait for it.
bool LockRecord(int fd, short type) {
  struct flock record{};
  record.l_type = type;
  record.l_whence = SEEK_SET;
  int result;
  do {
    result = fcntl(fd, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &record);
  } while (result != 0 && errno == EINTR);
  return result == 0;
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

// Under the lock: joins the block's users, zeroing it for the first one.
// `alone` tells whether no other process is attached.  An object of the wrong
// size with other users is joined all the same: its first change mends it.
bool Join(int fd, std::size_t size, bool* alone) {
  *alone = false;
  if (!Private(fd)) return false;
  if (Flock(fd, LOCK_EX | LOCK_NB) == 0) {
    *alone = true;
    // Whatever the object holds is left from processes that have ended.
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
  } else if (errno != EWOULDBLOCK) {
    return false;
  }
  return Flock(fd, LOCK_SH) == 0;
}

// Reads the block; bytes past the object's end are zero.  `whole` tells
// whether the object still holds the block to its last byte.
bool ReadBlock(int fd, unsigned char* bytes, std::size_t size, bool* whole) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, bytes + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  std::memset(bytes + done, 0, size - done);
  *whole = done == size;
  return true;
}

bool WriteBlock(int fd, const unsigned char* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

Attachment* FindAttachment(void* block) {
  for (Attachment& a : g_attachments) {
    if (a.used && &a == block) return &a;
  }
  return nullptr;
}

// A forked child shares its parent's descriptors, and with them the parent's
// locks: without a descriptor of its own, the parent's detach would take itself
// for the last user while the child still uses the block, and the two would
// not keep each other out of a change.  The child's descriptor is opened and
// locked before the fork, so that it is a user from the first moment; a child
// that could not have one lets go of the block.
void PrepareFork() {
  g_mutex.lock();
  for (Attachment& a : g_attachments) {
    if (!a.used) continue;
    a.childFd = shm_open(a.name, O_RDWR, 0);
    if (a.childFd >= 0 && !(SameObject(a.childFd, a.fd) && Flock(a.childFd, LOCK_SH) == 0)) {
      close(a.childFd);
      a.childFd = -1;
    }
  }
}

void ParentAfterFork() {
  for (Attachment& a : g_attachments) {
    if (!a.used || a.childFd < 0) continue;
    close(a.childFd);  // the child's copy keeps its lock
    a.childFd = -1;
  }
  g_mutex.unlock();
}

void ChildAfterFork() {
  for (Attachment& a : g_attachments) {
    if (!a.used) continue;
    close(a.fd);
    if (a.childFd >= 0) {
      a.fd = a.childFd;
      a.childFd = -1;
    } else {
      a = Attachment{};
    }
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
  if (size == 0 || size > kMaxBlockSize) return nullptr;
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
    if (!a.used) {
      slot = &a;
      break;
    }
  }
  if (slot == nullptr) return nullptr;

  const int lock = TakeLock(lockName);
  if (lock < 0) return nullptr;
  bool joined = false;
  const int fd = shm_open(name, O_RDWR | O_CREAT, 0600);
  if (fd >= 0) {
    bool alone = false;
    joined = Join(fd, size, &alone);
    if (joined) {
      *slot = Attachment{true, size, fd, -1, {}};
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
  return joined ? slot : nullptr;
}

void DetachSharedBlock(void* block, std::size_t /*size*/) {
  std::lock_guard<std::mutex> guard(g_mutex);
  Attachment* a = FindAttachment(block);
  if (a == nullptr) return;
  char lockName[kNameSize + 8];
  LockName(a->name, lockName);
  // Without the lock the last user cannot be told: the block is then left for
  // the next first user to zero.
  const int lock = TakeLock(lockName);
  if (lock >= 0 && Flock(a->fd, LOCK_EX | LOCK_NB) == 0) {
    shm_unlink(a->name);
    shm_unlink(lockName);
  }
  close(a->fd);
  if (lock >= 0) close(lock);
  *a = Attachment{};
}

bool ChangeSharedBlock(void* block, SharedBlockChange change, void* context) {
  if (change == nullptr) return false;
  std::lock_guard<std::mutex> guard(g_mutex);
  const Attachment* a = FindAttachment(block);
  if (a == nullptr || !LockRecord(a->fd, F_WRLCK)) return false;
  unsigned char bytes[kMaxBlockSize];
  bool whole = false;
  bool done = ReadBlock(a->fd, bytes, a->size, &whole);
  if (done) {
    const bool changed = change(bytes, a->size, context);
    if (changed || !whole) done = WriteBlock(a->fd, bytes, a->size);
  }
  LockRecord(a->fd, F_UNLCK);
  return done;
}

}  // namespace platform
