// The accelerated renderer on Windows: Direct3D 9Ex from the d3d9.dll that
// the probe keeps loaded.  The frame goes straight into the device's lockable
// back buffer, which Present shows in the window's client area.
#include <memory>
#include <mutex>
#include <new>

#include "platform/accelerated.h"
#include "platform/platform.h"
#include "platform/win32/win32.h"

#include <d3d9.h>

namespace platform {
namespace {

using CreateEx = HRESULT(WINAPI*)(UINT, IDirect3D9Ex**);

// Guards g_d3d9Module, which ProbeAccelerated sets and CreateAcceleratedDevice reads.
std::mutex g_probeMutex;
void* g_d3d9Module = nullptr;  // D3D9.DLL, kept for the life of the process

// The two sets differ only in the vertex processing bit, 0x40 against 0x20. FPU_PRESERVE keeps
// Direct3D from switching the calling thread's floating-point unit to single precision.
constexpr DWORD kHardwareFlags = D3DCREATE_NOWINDOWCHANGES | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                 D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;  // 0x846
constexpr DWORD kSoftwareFlags = D3DCREATE_NOWINDOWCHANGES | D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                 D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;  // 0x826
static_assert(kHardwareFlags == 0x846 && kSoftwareFlags == 0x826);

// Nulls the pointer as well, so a second call on it does nothing.
template <typename T>
void ReleaseCom(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

}  // namespace

class AcceleratedDevice {
 public:
  // Children go before their parents: surface, device, then the Direct3D object. Null members are
  // skipped, so a half-built object can be deleted too.
  ~AcceleratedDevice() {
    ReleaseCom(surface);
    ReleaseCom(device);
    ReleaseCom(direct3D);
  }
  IDirect3D9Ex* direct3D = nullptr;
  IDirect3DDevice9Ex* device = nullptr;
  // Doubles as the lock flag: set by a successful LockBackBuffer, null again after
  // UnlockBackBuffer.
  IDirect3DSurface9* surface = nullptr;  // the back buffer while locked
  HWND window = nullptr;
};

bool ProbeAccelerated() {
  std::lock_guard<std::mutex> lock(g_probeMutex);
  // This first reference serves only to look for the Ex entry point; the one that is kept is taken
  // below.
  void* probe = LoadModule("d3d9.dll");
  if (probe == nullptr) return false;
  const bool hasEx = ModuleSymbol(probe, "Direct3DCreate9Ex") != nullptr;
  FreeModule(probe);
  if (!hasEx) return false;
  void* module = LoadModule("D3D9.DLL");
  if (module == nullptr) return false;
  // A second successful probe raises the module's count to two, and the release below brings it
  // back to one.
  if (g_d3d9Module == nullptr) {
    g_d3d9Module = module;
  } else {
    FreeModule(module);  // one reference keeps it loaded
  }
  return true;
}

// Needs an earlier successful ProbeAccelerated: without one the module is null, the symbol lookup
// gives null and the result is kAcceleratedFail. On success the caller owns *out and ends it with
// DestroyAcceleratedDevice; on failure past the first check *out is null.
int32_t CreateAcceleratedDevice(void* window, int32_t width, int32_t height,
                                AcceleratedDevice** out) {
  if (out == nullptr) return kAcceleratedPointer;
  *out = nullptr;
  if (window == nullptr || width < 1 || height < 1) return kAcceleratedFail;
  void* module = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_probeMutex);
    module = g_d3d9Module;
  }
  const auto create = reinterpret_cast<CreateEx>(ModuleSymbol(module, "Direct3DCreate9Ex"));
  if (create == nullptr) return kAcceleratedFail;
  // Owns the half-built device, so each early return below releases what was obtained so far.
  std::unique_ptr<AcceleratedDevice> made(new (std::nothrow) AcceleratedDevice);
  if (made == nullptr) return kAcceleratedFail;
  made->window = static_cast<HWND>(window);
  if (FAILED(create(D3D_SDK_VERSION, &made->direct3D)) || made->direct3D == nullptr) {
    // Cleared so that the destructor does not call Release on whatever a failed call left there.
    made->direct3D = nullptr;
    return kAcceleratedFail;
  }
  IDirect3D9Ex* d3d = made->direct3D;

  D3DDISPLAYMODE mode{};
  HRESULT status = d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode);
  if (FAILED(status)) return status;
  // Asks whether the hardware device can show this back buffer format in a window (the TRUE) on a
  // desktop of the current format.
  status = d3d->CheckDeviceType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, D3DFMT_X8R8G8B8,
                                TRUE);
  if (FAILED(status)) return status;

  D3DPRESENT_PARAMETERS present{};
  present.BackBufferWidth = static_cast<UINT>(width);
  present.BackBufferHeight = static_cast<UINT>(height);
  present.BackBufferFormat = D3DFMT_X8R8G8B8;
  present.BackBufferCount = 3;
  // A lockable back buffer cannot be multisampled.
  present.MultiSampleType = D3DMULTISAMPLE_NONE;
  present.MultiSampleQuality = 0;
  // After Present the back buffer's content is undefined, so every frame has to be written whole.
  present.SwapEffect = D3DSWAPEFFECT_DISCARD;
  present.hDeviceWindow = made->window;
  present.Windowed = TRUE;
  present.EnableAutoDepthStencil = FALSE;
  present.AutoDepthStencilFormat = D3DFMT_UNKNOWN;
  present.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER | D3DPRESENTFLAG_VIDEO;  // 0x11
  present.FullScreen_RefreshRateInHz = 0;
  // Present itself does not wait for the display; PresentAccelerated does that before calling it.
  present.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

  D3DCAPS9 caps{};
  // The structure starts zeroed, so a failed query that writes nothing selects software vertex
  // processing.
  d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);  // status not examined
  const DWORD flags = caps.VertexProcessingCaps != 0 ? kHardwareFlags : kSoftwareFlags;
  status = d3d->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, made->window, flags, &present,
                               nullptr, &made->device);
  if (FAILED(status) || made->device == nullptr) {
    made->device = nullptr;
    return FAILED(status) ? status : kAcceleratedFail;
  }
  *out = made.release();
  return status;
}

void DestroyAcceleratedDevice(AcceleratedDevice* device) { delete device; }

int32_t CheckAccelerated(AcceleratedDevice* device) {
  if (device == nullptr) return kAcceleratedPointer;
  return device->device->TestCooperativeLevel();
}

int32_t ClearAccelerated(AcceleratedDevice* device, uint8_t red, uint8_t green, uint8_t blue) {
  if (device == nullptr) return kAcceleratedPointer;
  // Opaque ARGB: red 0x12, green 0x34 and blue 0x56 give 0xFF123456.
  const D3DCOLOR colour = 0xFF000000u | (static_cast<DWORD>(red) << 16) |
                          (static_cast<DWORD>(green) << 8) | blue;
  const HRESULT status = device->device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0);
  if (FAILED(status)) return status;
  return device->device->Present(nullptr, nullptr, nullptr, nullptr);
}

// On success the caller may write through locked->bits until UnlockBackBuffer, which has to come
// before PresentAccelerated. On failure *locked is left untouched.
int32_t LockBackBuffer(AcceleratedDevice* device, LockedBuffer* locked) {
  if (device == nullptr || locked == nullptr) return kAcceleratedPointer;
  if (device->surface != nullptr) return kAcceleratedFail;  // locked already
  IDirect3DSurface9* surface = nullptr;
  HRESULT status = device->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
  if (FAILED(status)) return status;
  if (surface == nullptr) return kAcceleratedFail;
  // The buffer's own size bounds what the caller may write.
  D3DSURFACE_DESC desc{};
  status = surface->GetDesc(&desc);
  D3DLOCKED_RECT rect{};
  if (SUCCEEDED(status)) status = surface->LockRect(&rect, nullptr, D3DLOCK_NOSYSLOCK);
  // Each pixel takes 4 bytes, so a 640-pixel row needs a pitch of at least 2560. The cast keeps
  // the comparison signed, so a negative pitch is refused as well.
  if (FAILED(status) || rect.pBits == nullptr || rect.Pitch < static_cast<INT>(desc.Width * 4)) {
    // Status is a success here only when LockRect worked and its result was refused, so only then
    // is there a lock to undo.
    if (SUCCEEDED(status)) surface->UnlockRect();
    surface->Release();
    return FAILED(status) ? status : kAcceleratedFail;
  }
  // Keeps the reference that GetBackBuffer added; UnlockBackBuffer drops it.
  device->surface = surface;
  locked->bits = static_cast<uint8_t*>(rect.pBits);
  locked->pitch = rect.Pitch;
  locked->width = static_cast<int32_t>(desc.Width);
  locked->height = static_cast<int32_t>(desc.Height);
  return 0;
}

int32_t UnlockBackBuffer(AcceleratedDevice* device) {
  if (device == nullptr) return kAcceleratedPointer;
  if (device->surface == nullptr) return kAcceleratedFail;
  const HRESULT status = device->surface->UnlockRect();
  // Dropped even when UnlockRect failed, so that a later LockBackBuffer is not refused as already
  // locked.
  ReleaseCom(device->surface);
  return FAILED(status) ? status : 0;
}

int32_t PresentAccelerated(AcceleratedDevice* device) {
  if (device == nullptr) return kAcceleratedPointer;
  device->device->WaitForVBlank(0);  // E_NOTIMPL under Wine; not examined
  // Four nulls show the whole back buffer in the whole client area of the window given at
  // creation, stretched where the sizes differ.
  return device->device->Present(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace platform
