// Binding of the camera maker's USB I/O library, loaded by name at run time.
//
// The library is bound once per process (VarnelSDK_Init) and freed when the kit
// is unloaded.  Every call goes through the wrappers below: an entry point that
// was never bound is never called; its wrapper answers kUnbound instead.
#pragma once

#include <cstdint>

#include "usbio/qel_usbio.h"

namespace usbio {

// Answer of a wrapper whose entry point is not bound (library not loaded, or
// the library lacks that export).
constexpr int32_t kUnbound = -1;

// File name of the library, as the maker ships it.
constexpr const char* kLibraryName = "QEL_USB_CMO.dll";

struct EntryPoints {
#define QEL_FIELD(field, type, name) qel::type field = nullptr;
  QEL_USBIO_ENTRY_POINTS(QEL_FIELD)
#undef QEL_FIELD
};

// Loads the library and looks up every entry point by name (a missing one stays
// null and is not reported).  False when the library cannot be loaded.
bool Bind();
// Frees the library and forgets every entry point.
void Unbind();
bool IsBound();
// The bound entry points (all null while unbound).
const EntryPoints& Api();

int32_t Init();
int32_t GetApiVersion(char* text);
int32_t Open(int32_t camera);
int32_t Close(int32_t camera);
int32_t Destroy(int32_t camera);
int32_t GetReg(int32_t camera, int32_t property, int32_t* value);
int32_t SetReg(int32_t camera, int32_t property, int32_t value);
int32_t SetCallback(int32_t camera, int32_t kind, qel::FrameProc callback, void* context);
int32_t Start(int32_t camera);
int32_t Stop(int32_t camera);
int32_t GetMode(int32_t camera, int32_t* mode);
int32_t SetMode(int32_t camera, int32_t mode);
int32_t GetBinSkip(int32_t camera, int32_t* width, int32_t* height, int32_t* factor, int32_t* kind);
int32_t SetBinSkip(int32_t camera, int32_t width, int32_t height, int32_t factor, int32_t kind);
int32_t GetBinSkipList(int32_t camera, int32_t kind, int32_t* count, int32_t* factors);
int32_t GetName(int32_t camera, char* name);
int32_t GetSerialNum(int32_t camera, char* text);
int32_t GetModeList(int32_t camera, void* first, void* second);
int32_t GetFrateList(int32_t camera, void* first, void* second);
int32_t GetResolution(int32_t camera, int32_t* width, int32_t* height, int32_t* offsetX,
                      int32_t* offsetY);
int32_t SetResolution(int32_t camera, int32_t width, int32_t height, int32_t offsetX,
                      int32_t offsetY);
int32_t CalcFps(int32_t camera, float* framesPerSecond);

}  // namespace usbio
