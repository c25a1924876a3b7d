/*
 * Wraps dlopen, dlsym and dlclose; RTLD_NOW makes an unresolved symbol fail the load itself.
 */
#include <dlfcn.h>

#include "unload_probe.h"

void* LoadKit(const std::string& folder) {
  return dlopen((folder + "/libVarnelSDK.so").c_str(), RTLD_NOW | RTLD_LOCAL);
}
void* KitSymbol(void* kit, const char* name) { return dlsym(kit, name); }
void FreeKit(void* kit) { dlclose(kit); }
