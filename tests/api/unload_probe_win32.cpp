/*
 * Wraps LoadLibraryA, GetProcAddress and FreeLibrary; the module handle travels as a void pointer
 * and is cast back to HMODULE.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "unload_probe.h"

void* LoadKit(const std::string& folder) {
  return LoadLibraryA((folder + "\\VarnelSDK.dll").c_str());
}
void* KitSymbol(void* kit, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(kit), name));
}
void FreeKit(void* kit) { FreeLibrary(static_cast<HMODULE>(kit)); }
