/*
 * Loads the USB I/O library at run time and forwards calls to it through g_api, a table of
 * function pointers. Bind fills the table and Unbind resets it; the wrappers pass their arguments
 * unchanged through Call and return its status. The table and the module handle are globals
 * without a lock, so Bind and Unbind must not overlap other calls here.
 */
#include "usbio/usb_io.h"

#include "platform/platform.h"

namespace usbio {
namespace {

EntryPoints g_api;
void* g_module = nullptr;

// A null pointer gives kUnbound instead of a call; otherwise the library's own status comes back
// as it is.
template <typename Fn, typename... Args>
int32_t Call(Fn fn, Args... args) {
  return fn != nullptr ? fn(args...) : kUnbound;
}

}  // namespace

bool Bind() {
  // Bind calls are not counted: a repeated one keeps the loaded module, and a single Unbind
  // releases it.
  if (g_module != nullptr) return true;
  void* module = platform::LoadModule(kLibraryName);
  if (module == nullptr) return false;
  EntryPoints api;
#define QEL_LOOKUP(field, type, name) \
  api.field = reinterpret_cast<qel::type>(platform::ModuleSymbol(module, "QEL_USBIO_API_" #name));
  // One lookup per entry point: X(open, CameraFn, Open) sets api.open from "QEL_USBIO_API_Open". A
  // lookup that gives null does not fail Bind; only that wrapper then answers kUnbound.
  QEL_USBIO_ENTRY_POINTS(QEL_LOOKUP)
#undef QEL_LOOKUP
  g_api = api;
  g_module = module;
  return true;
}

void Unbind() {
  if (g_module == nullptr) return;
  // Reset before the module is freed, so that the table keeps no pointers into it.
  g_api = EntryPoints{};
  platform::FreeModule(g_module);
  g_module = nullptr;
}

bool IsBound() { return g_module != nullptr; }
// Refers to the live table, so a kept reference sees later Bind and Unbind calls. Calling through
// it skips the null check in Call.
const EntryPoints& Api() { return g_api; }

int32_t Init() { return Call(g_api.init); }
int32_t GetApiVersion(char* text) { return Call(g_api.getApiVersion, text); }
int32_t Open(int32_t camera) { return Call(g_api.open, camera); }
int32_t Close(int32_t camera) { return Call(g_api.close, camera); }
int32_t Destroy(int32_t camera) { return Call(g_api.destroy, camera); }
int32_t GetReg(int32_t camera, int32_t property, int32_t* value) {
  return Call(g_api.getReg, camera, property, value);
}
int32_t SetReg(int32_t camera, int32_t property, int32_t value) {
  return Call(g_api.setReg, camera, property, value);
}
int32_t SetCallback(int32_t camera, int32_t kind, qel::FrameProc callback, void* context) {
  return Call(g_api.setCallback, camera, kind, callback, context);
}
int32_t Start(int32_t camera) { return Call(g_api.start, camera); }
int32_t Stop(int32_t camera) { return Call(g_api.stop, camera); }
int32_t GetMode(int32_t camera, int32_t* mode) { return Call(g_api.getMode, camera, mode); }
int32_t SetMode(int32_t camera, int32_t mode) { return Call(g_api.setMode, camera, mode); }
int32_t GetBinSkip(int32_t camera, int32_t* width, int32_t* height, int32_t* factor,
                   int32_t* kind) {
  return Call(g_api.getBinSkip, camera, width, height, factor, kind);
}
int32_t SetBinSkip(int32_t camera, int32_t width, int32_t height, int32_t factor, int32_t kind) {
  return Call(g_api.setBinSkip, camera, width, height, factor, kind);
}
int32_t GetBinSkipList(int32_t camera, int32_t kind, int32_t* count, int32_t* factors) {
  return Call(g_api.getBinSkipList, camera, kind, count, factors);
}
int32_t GetName(int32_t camera, char* name) { return Call(g_api.getName, camera, name); }
int32_t GetSerialNum(int32_t camera, char* text) {
  return Call(g_api.getSerialNum, camera, text);
}
int32_t GetModeList(int32_t camera, void* first, void* second) {
  return Call(g_api.getModeList, camera, first, second);
}
int32_t GetFrateList(int32_t camera, void* first, void* second) {
  return Call(g_api.getFrateList, camera, first, second);
}
int32_t GetResolution(int32_t camera, int32_t* width, int32_t* height, int32_t* offsetX,
                      int32_t* offsetY) {
  return Call(g_api.getResolution, camera, width, height, offsetX, offsetY);
}
int32_t SetResolution(int32_t camera, int32_t width, int32_t height, int32_t offsetX,
                      int32_t offsetY) {
  return Call(g_api.setResolution, camera, width, height, offsetX, offsetY);
}
int32_t CalcFps(int32_t camera, float* framesPerSecond) {
  return Call(g_api.calcFps, camera, framesPerSecond);
}

}  // namespace usbio
