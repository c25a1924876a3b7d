// The kit's entry point, called by the loader: the load and unload hooks run
// at process attach and detach; thread attach and detach do nothing.  Pinning
// marks the kit's module as never to be unloaded, so that FreeLibrary does not
// take its code away from the threads that still run in it.
#include "platform/kit_lifecycle.h"
#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

bool PinKit() {
  HMODULE self = nullptr;
  return GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            reinterpret_cast<LPCSTR>(&PinKit), &self) != 0;
}

}  // namespace platform

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    kit::OnLoad();
  } else if (reason == DLL_PROCESS_DETACH) {
    kit::OnUnload();
  }
  return TRUE;
}
