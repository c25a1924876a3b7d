// The 31 entry points: each finds its camera, answers a configured failure,
// calls the camera and writes its line of the call log.
#include "entry_points.h"

#include <cstring>
#include <exception>
#include <initializer_list>
#include <new>
#include <optional>
#include <string>

#include "camera.h"
#include "config.h"
#include "device_lock.h"
#include "library.h"

using qelsim::Camera;
using qelsim::Library;
using qelsim::Store;

namespace {

// The array's size counts the closing zero, so it is 9 bytes, and GetApiVersion copies by that
// size.
constexpr char kApiVersion[] = "sim-1.00";  // 8 characters: fits the kit's 9-byte buffers

// Names the one property that a GetReg or SetReg call touches, so that CameraCall can also look up
// a failure set for that property alone; other entry points pass none.
struct PropertyAccess {
  bool write;
  int32_t property;
};

// Runs `body` for the camera, or answers "no camera" / the configured
// failure; logs the call either way.
template <typename Body>
int32_t CameraCall(const char* name, int32_t camera, std::initializer_list<int64_t> inputs,
                   Body&& body, std::optional<PropertyAccess> access = std::nullopt) {
  // Remains the answer when an exception cuts the call short before a result is assigned. If only
  // the logging throws, the body's own result is already stored and is still returned.
  int32_t result = QEL_SIM_E_RESOURCES;
  try {
    Library& library = Library::Instance();
    // Shared ownership keeps the camera object alive until the call returns, even if the library
    // lets go of it meanwhile.
    const std::shared_ptr<Camera> cam = library.Find(camera);
    std::optional<int32_t> failure;
    if (cam) failure = cam->Failure(name);
    // The failure of the whole entry point wins: when GetReg itself is set to fail, one set for
    // GetReg.84 is not consulted.
    if (cam && !failure && access) {
      failure = cam->Failure(qelsim::PropertyFailureKey(access->write, access->property));
    }
    if (!cam) {
      result = QEL_SIM_E_NO_CAMERA;
    } else if (failure) {
      // The body is skipped, so the camera is untouched: a failing Close leaves it open with its
      // machine claim still held.
      result = *failure;
    } else {
      result = body(*cam);
    }
    // Logged last because the line holds the result, so lines follow the order in which calls
    // finish, not begin.
    library.log().Add(name, camera, inputs, result);
  } catch (const std::exception&) {
    // Out of memory while logging or looking up: answer, never throw.
  }
  return result;
}

// Packs two values into one store key, high in the upper 32 bits. The unsigned casts keep a
// negative low from spreading its sign over the high half: (1, -1) gives 0x1FFFFFFFF, not all
// ones.
int64_t Pair(int32_t high, int32_t low) {
  return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) |
                              static_cast<uint32_t>(low));
}

}  // namespace

extern "C" {

// Bypasses CameraCall, having no camera index. A good result is the number of cameras, so 0 means
// an empty configuration rather than plain success.
int32_t VARNEL_STDCALL QEL_USBIO_API_Init() {
  int32_t result = QEL_SIM_E_RESOURCES;
  try {
    Library& library = Library::Instance();
    result = library.Init();
    library.log().Add("Init", qelsim::kNoCameraIndex, {}, result);
  } catch (const std::exception&) {
  }
  return result;
}

int32_t VARNEL_STDCALL QEL_USBIO_API_GetApiVersion(char* text) {
  int32_t result = QEL_SIM_E_RESOURCES;
  try {
    Library& library = Library::Instance();
    // Asked before the null check, so a configured failure is the answer even for a null buffer.
    if (auto failure = library.LibraryFailure("GetApiVersion")) {
      result = *failure;
    } else if (text == nullptr) {
      result = QEL_SIM_E_NULL;
    } else {
      std::memcpy(text, kApiVersion, sizeof kApiVersion);
      result = 0;
    }
    library.log().Add("GetApiVersion", qelsim::kNoCameraIndex, {}, result);
  } catch (const std::exception&) {
  }
  return result;
}

int32_t VARNEL_STDCALL QEL_USBIO_API_Open(int32_t camera) {
  return CameraCall("Open", camera, {}, [camera](Camera& c) {
    const int32_t result = c.Open();
    // Claiming needs the camera open, since ClaimDevice reads its serial number, and on
    // QEL_SIM_E_BUSY it has closed the camera again. A refused Open must not get this far: for a
    // camera already open here, the claim would collide with this process's own and close the
    // camera in use.
    return result == 0 ? qelsim::ClaimDevice(camera, c) : result;  // one device per machine
  });
}

int32_t VARNEL_STDCALL QEL_USBIO_API_Close(int32_t camera) {
  return CameraCall("Close", camera, {}, [camera](Camera& c) {
    const int32_t result = c.Close();
    // Decided by the camera's state, not by the result: the claim stays while the camera is still
    // open. Releasing after Close keeps another process from opening the device while this one
    // still uses it; without a claim the call does nothing.
    if (!c.IsOpen()) qelsim::ReleaseDevice(camera);
    return result;
  });
}

// Gives back no claim, as that is left to Close.
int32_t VARNEL_STDCALL QEL_USBIO_API_Destroy(int32_t camera) {
  return CameraCall("Destroy", camera, {}, [](Camera& c) { return c.Destroy(); });
}

// The lambda may capture by reference because CameraCall runs it before returning. The output
// pointer stays out of the log inputs.
int32_t VARNEL_STDCALL QEL_USBIO_API_GetReg(int32_t camera, int32_t property, int32_t* value) {
  return CameraCall(
      "GetReg", camera, {property}, [&](Camera& c) { return c.GetReg(property, value); },
      PropertyAccess{false, property});
}

// The write flag selects the SetReg failure of this property, so reads of it can still succeed.
int32_t VARNEL_STDCALL QEL_USBIO_API_SetReg(int32_t camera, int32_t property, int32_t value) {
  return CameraCall(
      "SetReg", camera, {property, value}, [&](Camera& c) { return c.SetReg(property, value); },
      PropertyAccess{true, property});
}

int32_t VARNEL_STDCALL QEL_USBIO_API_SetCallback(int32_t camera, int32_t kind,
                                                 qel::FrameProc callback, void* context) {
  return CameraCall("SetCallback", camera, {kind},
                    [&](Camera& c) { return c.SetCallback(kind, callback, context); });
}

int32_t VARNEL_STDCALL QEL_USBIO_API_Start(int32_t camera) {
  return CameraCall("Start", camera, {}, [](Camera& c) { return c.Start(); });
}

// Waits for a running delivery unless called from the callback itself, so a caller must not hold a
// lock that a callback takes.
int32_t VARNEL_STDCALL QEL_USBIO_API_Stop(int32_t camera) {
  return CameraCall("Stop", camera, {}, [](Camera& c) { return c.Stop(); });
}

int32_t VARNEL_STDCALL QEL_USBIO_API_GetMode(int32_t camera, int32_t* mode) {
  return CameraCall("GetMode", camera, {}, [&](Camera& c) { return c.GetMode(mode); });
}

int32_t VARNEL_STDCALL QEL_USBIO_API_SetMode(int32_t camera, int32_t mode) {
  return CameraCall("SetMode", camera, {mode}, [&](Camera& c) { return c.SetMode(mode); });
}

int32_t VARNEL_STDCALL QEL_USBIO_API_GetBinSkip(int32_t camera, int32_t* width, int32_t* height,
                                                int32_t* factor, int32_t* kind) {
  return CameraCall("GetBinSkip", camera, {},
                    [&](Camera& c) { return c.GetBinSkip(width, height, factor, kind); });
}

int32_t VARNEL_STDCALL QEL_USBIO_API_SetBinSkip(int32_t camera, int32_t width, int32_t height,
                                                int32_t factor, int32_t kind) {
  return CameraCall("SetBinSkip", camera, {width, height, factor, kind},
                    [&](Camera& c) { return c.SetBinSkip(width, height, factor, kind); });
}

// `factors` needs room for two codes, the most a model offers.
int32_t VARNEL_STDCALL QEL_USBIO_API_GetBinSkipList(int32_t camera, int32_t kind, int32_t* count,
                                                    int32_t* factors) {
  return CameraCall("GetBinSkipList", camera, {kind},
                    [&](Camera& c) { return c.GetBinSkipList(kind, count, factors); });
}

// `text` needs QEL_SIM_MAX_TEXT + 1 = 14 bytes, as it does for GetSerialNum.
int32_t VARNEL_STDCALL QEL_USBIO_API_GetName(int32_t camera, char* text) {
  return CameraCall("GetName", camera, {}, [&](Camera& c) { return c.GetName(text); });
}

int32_t VARNEL_STDCALL QEL_USBIO_API_GetSerialNum(int32_t camera, char* text) {
  return CameraCall("GetSerialNum", camera, {}, [&](Camera& c) { return c.GetSerialNum(text); });
}

// The untyped pointers are the count and then the modes, both int32_t; the second needs room for
// 10 entries.
int32_t VARNEL_STDCALL QEL_USBIO_API_GetModeList(int32_t camera, void* first, void* second) {
  return CameraCall("GetModeList", camera, {}, [&](Camera& c) {
    return c.GetModeList(static_cast<int32_t*>(first), static_cast<int32_t*>(second));
  });
}

// Same layout as GetModeList: a count of 6, then six rates.
int32_t VARNEL_STDCALL QEL_USBIO_API_GetFrateList(int32_t camera, void* first, void* second) {
  return CameraCall("GetFrateList", camera, {}, [&](Camera& c) {
    return c.GetFrateList(static_cast<int32_t*>(first), static_cast<int32_t*>(second));
  });
}

int32_t VARNEL_STDCALL QEL_USBIO_API_GetResolution(int32_t camera, int32_t* width,
                                                   int32_t* height, int32_t* offsetX,
                                                   int32_t* offsetY) {
  return CameraCall("GetResolution", camera, {},
                    [&](Camera& c) { return c.GetResolution(width, height, offsetX, offsetY); });
}

// Acts on the region that property 27 selects, so on region models that property must be written
// first.
int32_t VARNEL_STDCALL QEL_USBIO_API_SetResolution(int32_t camera, int32_t width, int32_t height,
                                                   int32_t offsetX, int32_t offsetY) {
  return CameraCall("SetResolution", camera, {width, height, offsetX, offsetY},
                    [&](Camera& c) { return c.SetResolution(width, height, offsetX, offsetY); });
}

// The slower of rate and exposure wins: at 25 fps a period is 40 ms, so a 50 ms exposure gives
// 1000 / 50 = 20.
int32_t VARNEL_STDCALL QEL_USBIO_API_CalcFps(int32_t camera, float* framesPerSecond) {
  return CameraCall("CalcFps", camera, {},
                    [&](Camera& c) { return c.CalcFps(framesPerSecond); });
}

int32_t VARNEL_STDCALL QEL_USBIO_API_GetGPIO(int32_t camera, int32_t* value) {
  return CameraCall("GetGPIO", camera, {}, [&](Camera& c) { return c.GetGpio(value); });
}

int32_t VARNEL_STDCALL QEL_USBIO_API_SetI2c(int32_t camera, int32_t device, int32_t address,
                                            int32_t value) {
  return CameraCall("SetI2c", camera, {device, address, value}, [&](Camera& c) {
    return c.SetStored(Store::kI2c, Pair(device, address), value);
  });
}

// Must build its key in the same order as SetI2c, device then address, or it would miss the stored
// value.
int32_t VARNEL_STDCALL QEL_USBIO_API_GetI2c(int32_t camera, int32_t device, int32_t address,
                                            int32_t* value) {
  return CameraCall("GetI2c", camera, {device, address}, [&](Camera& c) {
    return c.GetStored(Store::kI2c, Pair(device, address), value);
  });
}

// Defines a Set and Get pair over one store. The stringized name serves both the log and the
// failure lookup, so it must be the entry point's name without prefix.
#define QELSIM_STORED_PAIR(Name, store)                                                        \
  int32_t VARNEL_STDCALL QEL_USBIO_API_Set##Name(int32_t camera, int32_t address,             \
                                                 int32_t value) {                             \
    return CameraCall("Set" #Name, camera, {address, value},                                  \
                      [&](Camera& c) { return c.SetStored(store, address, value); });         \
  }                                                                                           \
  int32_t VARNEL_STDCALL QEL_USBIO_API_Get##Name(int32_t camera, int32_t address,             \
                                                 int32_t* value) {                            \
    return CameraCall("Get" #Name, camera, {address},                                         \
                      [&](Camera& c) { return c.GetStored(store, address, value); });         \
  }

// Each pair has its own store, so address 16 of Sensor and of Eeprom are separate values.
QELSIM_STORED_PAIR(Sensor, Store::kSensor)
QELSIM_STORED_PAIR(Eeprom, Store::kEeprom)
QELSIM_STORED_PAIR(RegReq, Store::kRegReq)
#undef QELSIM_STORED_PAIR

}  // extern "C"
