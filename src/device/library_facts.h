// Process-wide facts of the library frame that every subsystem may ask: the
// camera count of the last VarnelSDK_Init and whether the extended Direct3D 9
// interface is there.  Written by VarnelSDK_Init on the application's thread.
#pragma once

#include <cstdint>

namespace kit {

// True when the extended Direct3D 9 interface exists and its module is loaded.
bool Direct3DAvailable();
// Result of the last VarnelSDK_Init of this process.
int32_t CameraCount();

void SetDirect3DAvailable(bool available);
void SetCameraCount(int32_t count);

}  // namespace kit
