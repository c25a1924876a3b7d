// The library's entry point tells the process end from a FreeLibrary: at
// process detach, `reserved` is non-null when the process is ending.  It runs
// before the C++ runtime destroys the library's static objects.
#include <windows.h>

#include <atomic>

#include "process_end.h"

namespace qelsim {
namespace {

std::atomic<bool> g_ending{false};

}  // namespace

bool ProcessEnding() { return g_ending.load(); }

}  // namespace qelsim

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) qelsim::g_ending.store(true);
  return TRUE;
}
