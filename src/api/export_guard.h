// The one shape of a camera export: hold the camera (device/camera_table.h),
// answer the documented code for an index that is not open, refuse what must
// not run inside a frame callback, run the owner's operation, and let nothing
// thrown inside the kit cross the exported interface (VARNEL_ERR_RESOURCE
// instead).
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

// How an export meets its camera.
struct ExportRule {
  int32_t notOpen;      // the answer for an index that is not open
  CameraAccess access;  // reads, or changes the camera's state
  // Exports that stop, restart or wait for the camera's threads answer
  // VARNEL_ERR_ARGUMENT inside a frame callback: they would wait for the very
  // callback they run in.
  bool refusedInCallback;
};
constexpr ExportRule kReads{VARNEL_ERR_NOT_OPEN, CameraAccess::kRead, false};
constexpr ExportRule kChanges{VARNEL_ERR_NOT_OPEN, CameraAccess::kChange, false};
constexpr ExportRule kRestarts{VARNEL_ERR_NOT_OPEN, CameraAccess::kChange, true};

// Runs work(CameraDevice&) for an open camera under the rule.  Inside a frame
// callback, a camera whose state another thread is changing answers
// VARNEL_ERR_BUSY at once instead of waiting.
template <typename Work>
int32_t WithCamera(int32_t camera, const ExportRule& rule, Work&& work) noexcept {
  if (rule.refusedInCallback && InsideFrameCallback()) {
    return ValidCameraIndex(camera) && FindCamera(camera) != nullptr ? VARNEL_ERR_ARGUMENT
                                                                     : rule.notOpen;
  }
  return Guarded([&] {
    CameraHold hold(camera, rule.access);
    if (hold.Busy()) return VARNEL_ERR_BUSY;
    if (hold.device() == nullptr) return rule.notOpen;
    return work(*hold.device());
  });
}

template <typename Work>
int32_t WithCamera(int32_t camera, Work&& work) noexcept {
  return WithCamera(camera, kReads, std::forward<Work>(work));
}

}  // namespace kit
