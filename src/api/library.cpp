// The library frame: initialisation, the library's version, and what happens
// when the kit is loaded and unloaded.
#include "api/library.h"

#include <cstdio>
#include <cstring>

#include "VarnelSDK.h"
#include "device/library_facts.h"
#include "platform/kit_lifecycle.h"
#include "device/shared_info.h"
#include "platform/platform.h"
#include "usbio/usb_io.h"

namespace kit {
namespace {

void* g_d3d9Module = nullptr;  // kept loaded for the life of the process

// The extended Direct3D 9 interface is there when d3d9.dll exports
// Direct3DCreate9Ex; the renderer then keeps D3D9.DLL loaded.
void ProbeDirect3D() {
  void* probe = platform::LoadModule("d3d9.dll");
  if (probe == nullptr) return;
  const bool hasEx = platform::ModuleSymbol(probe, "Direct3DCreate9Ex") != nullptr;
  platform::FreeModule(probe);
  if (!hasEx) return;
  void* module = platform::LoadModule("D3D9.DLL");
  if (module == nullptr) return;
  if (g_d3d9Module == nullptr) {
    g_d3d9Module = module;
  } else {
    platform::FreeModule(module);  // one reference is enough to keep it loaded
  }
  SetDirect3DAvailable(true);
}

}  // namespace

void OnLoad() { AttachSharedInfo(); }

void OnUnload() {
  // Open cameras are not stopped or closed here: only the USB I/O library is let go.
  usbio::Unbind();
  DetachSharedInfo();
}

int32_t Initialise() {
  // A failed load is tried again by the next call; nothing unbound is ever called.
  if (!usbio::IsBound() && !usbio::Bind()) {
    platform::ShowMessageBox("Error: QEL_USB_CMO.dll is missing!", "VarnelSDK DLL");
    return -1;
  }
  ProbeDirect3D();
  const int32_t count = usbio::Init();
  SetCameraCount(count);
  NoteInitialisationCount(count);
  return count;
}

int32_t GetVersion(int32_t kind, char* text) {
  if (text == nullptr) return VARNEL_ERR_ARGUMENT;
  switch (kind) {
    case 0:
      return usbio::GetApiVersion(text);  // kUnbound (-1) before Init
    case 1:
      std::snprintf(text, VARNEL_VERSION_TEXT_SIZE, "%s", kKitVersion);
      return VARNEL_OK;
    default:
      std::snprintf(text, VARNEL_VERSION_TEXT_SIZE, "%s", "error");
      return VARNEL_ERR_ARGUMENT;
  }
}

}  // namespace kit
