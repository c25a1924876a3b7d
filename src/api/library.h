// The library frame: VarnelSDK_Init (which records the facts of
// device/library_facts.h) and VarnelSDK_GetVersion.
#pragma once

#include <cstdint>

namespace kit {

// VarnelSDK_Init and VarnelSDK_GetVersion.
int32_t Initialise();
int32_t GetVersion(int32_t kind, char* text);

// The library's own version text.
constexpr const char* kKitVersion = "1.0.3.2";

}  // namespace kit
