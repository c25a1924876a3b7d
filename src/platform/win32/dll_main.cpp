// The kit's entry point, called by the loader: the load and unload hooks run
// at process attach and detach; thread attach and detach do nothing.
#include "platform/kit_lifecycle.h"
#include "platform/win32/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    kit::OnLoad();
  } else if (reason == DLL_PROCESS_DETACH) {
    kit::OnUnload();
  }
  return TRUE;
}
