// The binary interface of the camera maker's USB I/O library ("QEL_USB_CMO.dll").
//
// Every entry point is named QEL_USBIO_API_<Name>, uses the standard calling
// convention of the platform (stdcall on 32-bit Windows), returns an int32 status
// (0 = success, anything else is the library's own code) and takes the camera
// index first (except Init and GetApiVersion).  The kit binds them by name at run
// time; the virtual camera (sim/) implements them.  This header is the one
// description of that interface shared by both sides.
#pragma once

#include <cstdint>

#include "platform/callconv.h"

namespace qel {

// Frame delivery: called by the library on its own thread for every frame.
// frameWord: region index in bits 28-31, frame value in bits 0-27 (0 = no image).
// context: what was given at registration (the kit passes the camera index).
// Returns 42.
using FrameProc = int32_t(VARNEL_STDCALL*)(uint8_t* buffer, uint32_t frameWord, void* context);

using InitFn = int32_t(VARNEL_STDCALL*)();
using GetApiVersionFn = int32_t(VARNEL_STDCALL*)(char* text);
using CameraFn = int32_t(VARNEL_STDCALL*)(int32_t camera);  // Open, Close, Destroy, Start, Stop
using GetRegFn = int32_t(VARNEL_STDCALL*)(int32_t camera, int32_t property, int32_t* value);
using SetRegFn = int32_t(VARNEL_STDCALL*)(int32_t camera, int32_t property, int32_t value);
using SetCallbackFn = int32_t(VARNEL_STDCALL*)(int32_t camera, int32_t kind, FrameProc callback,
                                               void* context);
using GetModeFn = int32_t(VARNEL_STDCALL*)(int32_t camera, int32_t* mode);
using SetModeFn = int32_t(VARNEL_STDCALL*)(int32_t camera, int32_t mode);
using GetBinSkipFn = int32_t(VARNEL_STDCALL*)(int32_t camera, int32_t* width, int32_t* height,
                                              int32_t* factor, int32_t* kind);
using SetBinSkipFn = int32_t(VARNEL_STDCALL*)(int32_t camera, int32_t width, int32_t height,
                                              int32_t factor, int32_t kind);
using GetBinSkipListFn = int32_t(VARNEL_STDCALL*)(int32_t camera, int32_t kind, int32_t* count,
                                                  int32_t* factors);
using GetTextFn = int32_t(VARNEL_STDCALL*)(int32_t camera, char* text);  // GetName, GetSerialNum
// GetModeList, GetFrateList: two result buffers of the application, passed through.
using GetListFn = int32_t(VARNEL_STDCALL*)(int32_t camera, void* first, void* second);
using GetResolutionFn = int32_t(VARNEL_STDCALL*)(int32_t camera, int32_t* width, int32_t* height,
                                                 int32_t* offsetX, int32_t* offsetY);
using SetResolutionFn = int32_t(VARNEL_STDCALL*)(int32_t camera, int32_t width, int32_t height,
                                                 int32_t offsetX, int32_t offsetY);
using CalcFpsFn = int32_t(VARNEL_STDCALL*)(int32_t camera, float* framesPerSecond);
// Bound but not used by the kit.
using GetValueFn = int32_t(VARNEL_STDCALL*)(int32_t camera, int32_t address, int32_t* value);
using SetValueFn = int32_t(VARNEL_STDCALL*)(int32_t camera, int32_t address, int32_t value);
using GetGpioFn = int32_t(VARNEL_STDCALL*)(int32_t camera, int32_t* value);
using SetI2cFn = int32_t(VARNEL_STDCALL*)(int32_t camera, int32_t device, int32_t address,
                                          int32_t value);
using GetI2cFn = int32_t(VARNEL_STDCALL*)(int32_t camera, int32_t device, int32_t address,
                                          int32_t* value);

// The entry points in binding order: X(field, type, exported name without the prefix).
#define QEL_USBIO_ENTRY_POINTS(X)                    \
  X(init, InitFn, Init)                              \
  X(getApiVersion, GetApiVersionFn, GetApiVersion)   \
  X(open, CameraFn, Open)                            \
  X(close, CameraFn, Close)                          \
  X(destroy, CameraFn, Destroy)                      \
  X(getReg, GetRegFn, GetReg)                        \
  X(setReg, SetRegFn, SetReg)                        \
  X(setCallback, SetCallbackFn, SetCallback)         \
  X(start, CameraFn, Start)                          \
  X(stop, CameraFn, Stop)                            \
  X(getMode, GetModeFn, GetMode)                     \
  X(setMode, SetModeFn, SetMode)                     \
  X(getBinSkip, GetBinSkipFn, GetBinSkip)            \
  X(setBinSkip, SetBinSkipFn, SetBinSkip)            \
  X(getBinSkipList, GetBinSkipListFn, GetBinSkipList) \
  X(getName, GetTextFn, GetName)                     \
  X(getSerialNum, GetTextFn, GetSerialNum)           \
  X(getModeList, GetListFn, GetModeList)             \
  X(getFrateList, GetListFn, GetFrateList)           \
  X(getResolution, GetResolutionFn, GetResolution)   \
  X(setResolution, SetResolutionFn, SetResolution)   \
  X(calcFps, CalcFpsFn, CalcFps)                     \
  X(getGpio, GetGpioFn, GetGPIO)                     \
  X(setI2c, SetI2cFn, SetI2c)                        \
  X(getI2c, GetI2cFn, GetI2c)                        \
  X(setSensor, SetValueFn, SetSensor)                \
  X(getSensor, GetValueFn, GetSensor)                \
  X(setEeprom, SetValueFn, SetEeprom)                \
  X(getEeprom, GetValueFn, GetEeprom)                \
  X(setRegReq, SetValueFn, SetRegReq)                \
  X(getRegReq, GetValueFn, GetRegReq)

constexpr int kEntryPointCount = 31;
constexpr int32_t kFrameCallbackResult = 42;

}  // namespace qel
