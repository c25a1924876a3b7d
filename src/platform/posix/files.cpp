// Full paths and free space, for files that may not exist yet.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/vfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace platform {
namespace {

// Splits a path into its folder ("." when it names none, "/" for the root) and
// its last name, dropping trailing slashes.  False for an empty path.
bool Split(const char* path, std::string* folder, std::string* name) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p.empty()) return false;
  const std::size_t slash = p.rfind('/');
  const std::string_view dir =
      slash == std::string_view::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  folder->assign(dir.data(), dir.size());
  const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  name->assign(last.data(), last.size());
  return true;
}

bool Resolve(const char* path, std::string* out) {
  char* resolved = realpath(path, nullptr);
  if (resolved == nullptr) return false;
  *out = resolved;
  std::free(resolved);
  return true;
}

}  // namespace

bool FullPath(const char* path, char* out, std::size_t size) {
  if (path == nullptr || out == nullptr || size == 0 || path[0] == '\0') return false;
  std::string full;
  if (!Resolve(path, &full)) {
    // A file that does not exist yet: its folder must.
    std::string folder, name;
    if (errno != ENOENT || !Split(path, &folder, &name) || !Resolve(folder.c_str(), &full)) {
      return false;
    }
    if (full.back() != '/') full += '/';
    full += name;
  }
  if (full.size() >= size) return false;
  std::memcpy(out, full.c_str(), full.size() + 1);
  return true;
}

bool VolumeFreeBytes(const char* path, uint64_t* freeBytes) {
  if (path == nullptr || freeBytes == nullptr || path[0] == '\0') return false;
  struct statvfs vfs{};
  if (statvfs(path, &vfs) != 0) {
    std::string folder, name;
    if (errno != ENOENT || !Split(path, &folder, &name) || statvfs(folder.c_str(), &vfs) != 0) {
      return false;
    }
  }
  // What an ordinary caller can write (f_bavail), not the blocks kept for the
  // privileged; saturated where the product passes 64 bits.
  const uint64_t blocks = vfs.f_bavail;
  const uint64_t blockBytes = vfs.f_frsize;
  *freeBytes = blocks != 0 && blockBytes > UINT64_MAX / blocks ? UINT64_MAX : blocks * blockBytes;
  return true;
}

bool FileSizeLimit(const char* path, uint64_t* maxBytes) {
  if (path == nullptr || maxBytes == nullptr || path[0] == '\0') return false;
  struct statfs fs{};
  if (statfs(path, &fs) != 0) {
    std::string folder, name;
    if (errno != ENOENT || !Split(path, &folder, &name) || statfs(folder.c_str(), &fs) != 0) {
      return false;
    }
  }
  // FAT keeps a file's size in 32 bits (exFAT, with a type of its own, does not).
  constexpr long kFatType = 0x4d44;
  uint64_t limit = fs.f_type == kFatType ? 0xFFFFFFFFull : UINT64_MAX;
  // A write past the process's limit fails (or ends the process by SIGXFSZ).
  rlimit fileSize{};
  if (getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur != RLIM_INFINITY &&
      static_cast<uint64_t>(fileSize.rlim_cur) < limit) {
    limit = static_cast<uint64_t>(fileSize.rlim_cur);
  }
  *maxBytes = limit;
  return true;
}

bool SeekFile(std::FILE* file, int64_t offset) {
  static_assert(sizeof(off_t) >= sizeof(int64_t), "64-bit file offsets");
  return file != nullptr && offset >= 0 && fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

void StartWriteBehind(WriteBehind& state, std::FILE* file, int64_t from) {
  state.file = file;
  state.handed = state.settled = from < 0 ? 0 : from;
}

void AdvanceWriteBehind(WriteBehind& state, int64_t end) {
  if (state.file == nullptr || end <= state.handed) return;
  const int fd = fileno(state.file);
  // Start the device write of what is new; the call returns once it is queued.
  if (fd < 0 || sync_file_range(fd, state.handed, end - state.handed, SYNC_FILE_RANGE_WRITE) != 0) {
    state.file = nullptr;  // not a file that takes it: the system's write-back as usual
    return;
  }
  state.handed = end;
  const int64_t behind = end - std::max<int64_t>(state.window, 0);
  if (behind <= state.settled) return;
  // Wait for the older bytes (queued a window ago, so mostly written by now)
  // and drop their pages: clean pages of a recording only crowd the cache.
  const unsigned int wait =
      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  if (sync_file_range(fd, state.settled, behind - state.settled, wait) != 0) {
    state.file = nullptr;
    return;
  }
  posix_fadvise(fd, state.settled, behind - state.settled, POSIX_FADV_DONTNEED);
  state.settled = behind;
}

}  // namespace platform
