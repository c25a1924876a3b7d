// Full paths and the free space of a volume.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/win32/volume_root.h"
#include "platform/win32/win32.h"

namespace platform {
namespace {

// The classic path limit, terminator included.
constexpr DWORD kPathBuffer = MAX_PATH;

// The full path of `path` in `out`; false when it cannot be formed or does not
// fit the classic limit.
bool Expand(const char* path, char (&out)[kPathBuffer]) {
  const DWORD length = GetFullPathNameA(path, kPathBuffer, out, nullptr);
  return length != 0 && length < kPathBuffer;
}

using GetDiskFreeSpaceExFn = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER,
                                           PULARGE_INTEGER);

}  // namespace

namespace win32 {

std::size_t VolumeRootLength(const char* fullPath) {
  const std::size_t length = std::strlen(fullPath);
  const char* end = nullptr;
  if (fullPath[0] == '\\' && fullPath[1] == '\\') {
    const char* server = std::strchr(fullPath + 2, '\\');
    if (server != nullptr) end = std::strchr(server + 1, '\\');
  } else {
    end = std::strchr(fullPath, '\\');
  }
  return end != nullptr ? static_cast<std::size_t>(end - fullPath) + 1 : length;
}

}  // namespace win32

bool FullPath(const char* path, char* out, std::size_t size) {
  if (path == nullptr || out == nullptr) return false;
  char full[kPathBuffer];
  if (!Expand(path, full)) return false;
  const std::size_t length = std::strlen(full);
  if (length >= size) return false;
  std::memcpy(out, full, length + 1);
  return true;
}

bool VolumeFreeBytes(const char* path, uint64_t* freeBytes) {
  if (path == nullptr || freeBytes == nullptr) return false;
  char root[kPathBuffer];
  if (!Expand(path, root)) return false;
  root[win32::VolumeRootLength(root)] = '\0';

  // The extended query is looked up at run time; the module handle is let go at
  // once (the system's kernel library stays loaded in every process).
  void* kernel = platform::LoadModule("kernel32.dll");
  auto getFreeSpaceEx =
      reinterpret_cast<GetDiskFreeSpaceExFn>(platform::ModuleSymbol(kernel, "GetDiskFreeSpaceExA"));
  platform::FreeModule(kernel);

  // What this caller can write: the bytes available to it (its quota
  // included), not every free byte of the volume.
  if (getFreeSpaceEx != nullptr) {
    ULARGE_INTEGER available, total, totalFree;
    if (!getFreeSpaceEx(root, &available, &total, &totalFree)) return false;
    *freeBytes = available.QuadPart;
    return true;
  }
  DWORD sectorsPerCluster, bytesPerSector, freeClusters, clusters;
  if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) {
    return false;
  }
  // Three 32-bit factors: saturated where they pass 64 bits.
  const uint64_t clusterBytes = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
  const uint64_t clustersFree = freeClusters;
  *freeBytes = clustersFree != 0 && clusterBytes > UINT64_MAX / clustersFree
                   ? UINT64_MAX
                   : clusterBytes * clustersFree;
  return true;
}

bool FileSizeLimit(const char* path, uint64_t* maxBytes) {
  if (path == nullptr || maxBytes == nullptr) return false;
  char root[kPathBuffer];
  if (!Expand(path, root)) return false;
  root[win32::VolumeRootLength(root)] = '\0';
  char fileSystem[MAX_PATH + 1] = {};
  if (!GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem,
                             sizeof fileSystem)) {
    return false;
  }
  // "FAT", "FAT32" (and "FAT12"/"FAT16") keep a file's size in 32 bits; exFAT
  // and NTFS do not limit a recording.
  *maxBytes = std::strncmp(fileSystem, "FAT", 3) == 0 ? 0xFFFFFFFFull : UINT64_MAX;
  return true;
}

bool SeekFile(std::FILE* file, int64_t offset) {
  return file != nullptr && offset >= 0 && _fseeki64(file, offset, SEEK_SET) == 0;
}

// The cache manager writes a sequential file behind the writer on its own.
void StartWriteBehind(WriteBehind& state, std::FILE*, int64_t) { state.file = nullptr; }

void AdvanceWriteBehind(WriteBehind&, int64_t) {}

}  // namespace platform
