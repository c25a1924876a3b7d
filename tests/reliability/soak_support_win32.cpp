/*
 * Asks Windows and the C runtime for the same four figures by separate queries; one that fails
 * leaves its figure at -1 and does not stop the others.
 */
#include <malloc.h>
#include <windows.h>
// (after windows.h)
#include <psapi.h>
#include <tlhelp32.h>

#include "soak_support.h"

namespace reliability {

ProcessFacts ReadProcessFacts() {
  ProcessFacts facts;
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory) != 0) {
    facts.residentBytes = static_cast<int64_t>(memory.WorkingSetSize);
  }
  // The C runtime's heap: the sizes of the blocks in use.
  _HEAPINFO entry{};
  int64_t inUse = 0;
  int status = 0;
  while ((status = _heapwalk(&entry)) == _HEAPOK) {
    if (entry._useflag == _USEDENTRY) inUse += static_cast<int64_t>(entry._size);
  }
  // A walk that stopped early would give a partial sum, so any other final status leaves -1.
  if (status == _HEAPEND) facts.heapBytes = inUse;
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles) != 0) facts.openFiles = handles;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    const DWORD self = GetCurrentProcessId();
    int64_t count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
      // The snapshot lists the threads of the whole system, whatever process ID it is given.
      if (entry.th32OwnerProcessID == self) ++count;
    }
    CloseHandle(snapshot);
    facts.threads = count;
  }
  return facts;
}

}  // namespace reliability
