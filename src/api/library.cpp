// The library frame: initialisation, the library's version, and what happens
// when the kit is loaded and unloaded.
#include "api/library.h"

#include <cstdio>
#include <cstring>

#include "VarnelSDK.h"
#include "device/library_facts.h"
#include "platform/accelerated.h"
#include "platform/kit_lifecycle.h"
#include "device/shared_info.h"
#include "platform/platform.h"
#include "usbio/usb_io.h"

namespace kit {
namespace {

// The accelerated renderer can be used: on Windows d3d9.dll exports
// Direct3DCreate9Ex (D3D9.DLL then stays loaded), on X11 a GL context can be
// made.  A later failure keeps an earlier success.
void ProbeDirect3D() {
  if (platform::ProbeAccelerated()) SetDirect3DAvailable(true);
}

}  // namespace

void OnLoad() { AttachSharedInfo(); }

void OnUnload() {
  // Open cameras are not stopped or closed here.  The kit is pinned once the
  // USB I/O library is bound, so this runs then only as the process ends; the
  // library is let go unless a camera of this process is still open, whose
  // delivery threads may still run in it.
  if (OwnOpenCameraCount() == 0) usbio::Unbind();
  DetachSharedInfo();
}

int32_t Initialise() {
  // A failed load is tried again by the next call; nothing unbound is ever called.
  if (!usbio::IsBound()) {
    if (!usbio::Bind()) {
      platform::ShowMessageBox("Error: QEL_USB_CMO.dll is missing!", "VarnelSDK DLL");
      // Where the system says no more than the name, the message is the above
      // alone; elsewhere a second line says what was looked for where.
      char searched[1024];
      if (platform::DescribeModuleSearch(usbio::kLibraryName, searched, sizeof searched)) {
        platform::ShowMessageBox(searched, "VarnelSDK DLL");
      }
      return -1;
    }
    // From now on threads of the library and of the kit may run in the kit's
    // code: an unload of the kit would take it away under them.
    platform::PinKit();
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
