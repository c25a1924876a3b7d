// Process-wide state of the library frame: the camera count of the last
// VarnelSDK_Init and the Direct3D 9Ex probe.
#pragma once

#include <cstdint>

namespace kit {

// 1 when the extended Direct3D 9 interface exists and its module is loaded.
bool Direct3DAvailable();
// Result of the last VarnelSDK_Init of this process.
int32_t CameraCount();

// VarnelSDK_Init and VarnelSDK_GetVersion.
int32_t Initialise();
int32_t GetVersion(int32_t kind, char* text);

// The library's own version text.
constexpr const char* kKitVersion = "1.0.3.2";

}  // namespace kit
