// The kit's view of the operating system.  Everything here has one back end per
// operating system (platform/posix, platform/win32); no other folder of the kit
// knows which one it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace platform {

// ---- Modules ---------------------------------------------------------------
// Loads a module by its Windows file name ("QEL_USB_CMO.dll", "d3d9.dll").
// POSIX maps "X.dll" (any letter case of the suffix) to "libX.so" and looks for
// it beside the kit's own file first, then on the normal search path.
// Returns null when the module cannot be loaded.
void* LoadModule(const char* windowsFileName);
// Address of an exported symbol, or null.
void* ModuleSymbol(void* module, const char* name);
void FreeModule(void* module);
// For a message after LoadModule failed: what was looked for and where, as one
// line of text (cut to `size`).  False where the system's loader has no more to
// say than the module's name (Windows).
bool DescribeModuleSearch(const char* windowsFileName, char* text, std::size_t size);
// Keeps the kit's own module loaded until the process ends: an unload asked for
// afterwards does nothing.  False when the loader refused.
bool PinKit();

// ---- The block shared by every process that loads the kit ------------------
// The block is zero when the first process attaches it, survives as long as any
// process keeps the kit loaded, and is gone after the last one lets go.  It is
// private to the user.  Attach returns a handle, or null on failure (the kit
// then keeps a process-local block instead); it is made once per process, from
// the kit's load, and Detach from its unload.  The block is never handed out
// as memory: another process of the user may cut the object short or write
// anything into it, so it is only read and written whole, through Change.
void* AttachSharedBlock(std::size_t size);
void DetachSharedBlock(void* block, std::size_t size);
// Calls `change` with a copy of the block's bytes while no other thread or
// process is inside the block, and writes the copy back when it returns true.
// Bytes that another process cut off read as zero, and a block cut short is
// made whole again.  False (nothing written) when the block cannot be read or
// written, or after Detach.  `change` must not call into the block again.
using SharedBlockChange = bool (*)(unsigned char* bytes, std::size_t size, void* context);
bool ChangeSharedBlock(void* block, SharedBlockChange change, void* context);

// ---- User interface --------------------------------------------------------
// Modal message box with only an OK button and no owner window; on POSIX one
// line "caption: text" on the standard error stream.
void ShowMessageBox(const char* text, const char* caption);

// ---- Time ------------------------------------------------------------------
// Milliseconds from an arbitrary start, wrapping at 2^32 (the multimedia timer).
uint32_t TickMs();
// Sleeps at least the given number of milliseconds.
void SleepMs(uint32_t milliseconds);

// ---- Files and volumes -----------------------------------------------------
// Absolute form of a path (the file need not exist).  False when it does not fit
// into `size` bytes with the terminator or cannot be formed.
bool FullPath(const char* path, char* out, std::size_t size);
// Free bytes available on the volume that holds `path` (a file that may not yet
// exist).  False when it cannot be determined.
bool VolumeFreeBytes(const char* path, uint64_t* freeBytes);
// The largest size in bytes that a file at `path` (which may not exist yet) may
// grow to: the file system's own limit (4 GiB - 1 on FAT volumes, found by the
// volume's type) and, on POSIX, the process's file size limit (RLIMIT_FSIZE),
// whichever is smaller.  UINT64_MAX when neither limits it; false when the
// volume cannot be asked (the caller then knows no limit).
bool FileSizeLimit(const char* path, uint64_t* maxBytes);
// Moves the position of an open stream to `offset` bytes from its start, with
// 64-bit offsets on every system (the C library's fseek takes a long, 32 bits
// on Windows).  False when the seek fails.
bool SeekFile(std::FILE* file, int64_t offset);

// Write-back of a file written front to back in large pieces (a recording):
// every piece goes to the device as soon as it is written, and the written
// bytes more than `window` behind the end are waited for and let go of from
// the cache.  A long recording then leaves at most about `window` bytes dirty,
// where the system's own write-back lets gigabytes pile up and then holds the
// writer for tens of milliseconds a frame while it catches up.  Advisory: a
// file or volume that does not take it (a pipe, a volume in memory) is written
// as without it, and nothing here makes a write fail.  On Windows the cache
// manager's own write-behind does this already; the calls do nothing there.
struct WriteBehind {
  // 32 MiB, two 5-megapixel colour frames.  Of the windows tried on a working
  // disk, 8 to 64 MiB kept 0.95-0.99 of the frames of a 100 fps recording of
  // such frames, 256 MiB and more 0.83-0.87 (the system alone: 0.75).
  static constexpr int64_t kDefaultWindow = int64_t{32} << 20;
  std::FILE* file = nullptr;  // null: nothing to do
  int64_t window = kDefaultWindow;
  int64_t handed = 0;   // bytes before this offset were handed to the device
  int64_t settled = 0;  // bytes before this offset are written and out of the cache
};
// Follows `file` from byte `from` on (nothing there written yet).
void StartWriteBehind(WriteBehind& state, std::FILE* file, int64_t from);
// The file holds its bytes up to `end` now (an end below the last one does
// nothing: the bytes rewritten behind it are left to the system).
void AdvanceWriteBehind(WriteBehind& state, int64_t end);

}  // namespace platform
