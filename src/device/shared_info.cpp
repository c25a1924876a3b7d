#include "device/shared_info.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "platform/platform.h"

namespace kit {
namespace {

static_assert(std::is_trivially_copyable_v<SharedCameraInfo> && sizeof(SharedCameraInfo) == 148);
constexpr int kCacheEntries = sizeof(SharedCameraInfo::nameCache) / kNameCacheEntry;

// Constant-initialised: the kit's load and unload use them outside the order
// of static construction and destruction.
std::mutex g_mutex;            // one step of the block at a time in this process
void* g_shared = nullptr;      // the shared block; null: the block of this process
SharedCameraInfo g_private{};  // the block of this process alone
int32_t g_ownOpen = 0;         // cameras this process has counted as open
constexpr SharedCounters g_counters{};

bool Printable(char c) { return c >= 0x20 && c <= 0x7E; }

// A name as the kit writes it: printable characters, the terminator within the
// entry, zeros after it.
bool ValidEntry(const char (&entry)[kNameCacheEntry]) {
  int i = 0;
  while (i < kNameCacheEntry && entry[i] != '\0') {
    if (!Printable(entry[i])) return false;
    ++i;
  }
  if (i == kNameCacheEntry) return false;
  for (; i < kNameCacheEntry; ++i) {
    if (entry[i] != '\0') return false;
  }
  return true;
}

// Mends what cannot be true; true when anything changed.  cameraCountAtInit is
// only ever compared with a count of this process, so any value is harmless.
bool Mend(SharedCameraInfo& info) {
  bool mended = false;
  if (info.openCameraCount < 0 || info.openCameraCount > kMaxOpenCameraCount) {
    info.openCameraCount = g_ownOpen;
    mended = true;
  }
  for (auto& entry : info.nameCache) {
    if (ValidEntry(entry)) continue;
    std::memset(entry, 0, sizeof entry);
    mended = true;
  }
  return mended;
}

// From now on this process keeps a block of its own, knowing only its own
// cameras.  Under g_mutex.
void UsePrivateBlock() {
  g_shared = nullptr;
  g_private = SharedCameraInfo{};
  g_private.openCameraCount = g_ownOpen;
}

// Runs `change` on the mended shared block; false when there is none or it
// failed (this process then keeps a block of its own).  Under g_mutex.
template <typename Change>
bool StepShared(Change& change) {
  if (g_shared == nullptr) return false;
  const platform::SharedBlockChange apply = [](unsigned char* bytes, std::size_t size,
                                               void* context) {
    if (size != sizeof(SharedCameraInfo)) return false;
    SharedCameraInfo info;
    std::memcpy(&info, bytes, sizeof info);
    bool changed = Mend(info);
    changed = (*static_cast<Change*>(context))(info) || changed;
    if (changed) std::memcpy(bytes, &info, sizeof info);
    return changed;
  };
  if (platform::ChangeSharedBlock(g_shared, apply, &change)) return true;
  UsePrivateBlock();
  return false;
}

int32_t CountWithin(int64_t count) {
  return static_cast<int32_t>(std::clamp<int64_t>(count, 0, kMaxOpenCameraCount));
}

// One step of the block: `change(info)` sees the mended block and returns true
// when it changed it.  It may run twice (again on this process's own block when
// the shared one fails), so it must depend on the block alone.  `opened` is
// added to this process's own count in the same step.
template <typename Change>
void Step(Change change, int64_t opened = 0) {
  std::lock_guard<std::mutex> guard(g_mutex);
  if (!StepShared(change)) {
    Mend(g_private);
    change(g_private);
  }
  g_ownOpen = CountWithin(g_ownOpen + opened);
}

void CountOpened(int64_t delta) {
  Step(
      [delta](SharedCameraInfo& info) {
        info.openCameraCount = CountWithin(info.openCameraCount + delta);
        return true;
      },
      delta);
}

}  // namespace

void OpenCameraCounter::operator+=(int32_t opened) const { CountOpened(opened); }
void OpenCameraCounter::operator-=(int32_t closed) const { CountOpened(-int64_t{closed}); }

const SharedCounters& SharedInfo() { return g_counters; }

void NoteInitialisationCount(int32_t cameraCount) {
  Step([cameraCount](SharedCameraInfo& info) {
    if (info.openCameraCount != 0 || info.cameraCountAtInit == cameraCount) return false;
    info.cameraCountAtInit = cameraCount;
    return true;
  });
}

bool CachedName(int32_t camera, int32_t cameraCount, char (&name)[kNameCacheEntry]) {
  if (camera < 0 || camera >= kCacheEntries) return false;
  bool answers = false;
  Step([&](SharedCameraInfo& info) {
    answers = info.openCameraCount != 0 && info.cameraCountAtInit == cameraCount;
    if (answers) std::memcpy(name, info.nameCache[camera], kNameCacheEntry);
    return false;
  });
  return answers;
}

void CacheName(int32_t camera, const char* name) {
  if (camera < 0 || camera >= kCacheEntries || name == nullptr) return;
  char entry[kNameCacheEntry] = {};
  const std::size_t length = strnlen(name, kNameCacheEntry - 1);
  if (std::all_of(name, name + length, Printable)) std::memcpy(entry, name, length);
  Step([&entry, camera](SharedCameraInfo& info) {
    if (std::memcmp(info.nameCache[camera], entry, kNameCacheEntry) == 0) return false;
    std::memcpy(info.nameCache[camera], entry, kNameCacheEntry);
    return true;
  });
}

SharedCameraInfo ReadSharedInfo() {
  SharedCameraInfo copy{};
  Step([&copy](SharedCameraInfo& info) {
    copy = info;
    return false;
  });
  return copy;
}

int32_t OwnOpenCameraCount() {
  std::lock_guard<std::mutex> guard(g_mutex);
  return g_ownOpen;
}

void AttachSharedInfo() {
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    if (g_shared != nullptr) return;
    g_shared = platform::AttachSharedBlock(sizeof(SharedCameraInfo));
  }
  Step([](SharedCameraInfo&) { return false; });  // mends what it finds
}

void DetachSharedInfo() {
  std::lock_guard<std::mutex> guard(g_mutex);
  if (g_shared == nullptr) return;
  platform::DetachSharedBlock(g_shared, sizeof(SharedCameraInfo));
  UsePrivateBlock();
}

}  // namespace kit
