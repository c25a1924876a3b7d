// The one shape of a camera export: look the camera up, answer the documented
// code for an index that is not open, refuse what must not run inside a frame
// callback, run the owner's operation, and let nothing thrown inside the kit
// cross the exported interface (VARNEL_ERR_RESOURCE instead).
#pragma once

#include <cstdint>
#include <utility>

#include "VarnelSDK.h"
#include "device/camera_device.h"
#include "device/camera_table.h"

namespace kit {

template <typename Work>
int32_t Guarded(Work&& work) noexcept {
  try {
    return work();
  } catch (...) {
    return VARNEL_ERR_RESOURCE;
  }
}

// Whether an export may run on a thread inside the kit's frame path (a
// delivery callback, so the application's frame callback, or a processing
// thread).  Exports that stop, restart or wait for those threads answer
// VARNEL_ERR_ARGUMENT there at once: they would wait for the very callback
// they run in.
enum class InCallback { kAllowed, kRefused };

// Runs work(CameraDevice&) for an open camera; `notOpen` for an index that
// is not (VARNEL_ERR_NOT_OPEN for most exports).
template <typename Work>
int32_t WithCamera(int32_t camera, int32_t notOpen, InCallback inCallback, Work&& work) noexcept {
  CameraDevice* device = FindCamera(camera);
  if (device == nullptr) return notOpen;
  if (inCallback == InCallback::kRefused && InsideFrameCallback()) return VARNEL_ERR_ARGUMENT;
  return Guarded([&] { return work(*device); });
}

template <typename Work>
int32_t WithCamera(int32_t camera, Work&& work) noexcept {
  return WithCamera(camera, VARNEL_ERR_NOT_OPEN, InCallback::kAllowed, std::forward<Work>(work));
}

}  // namespace kit
