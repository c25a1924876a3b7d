// A stand-in for the kit as a shared library: the module loader built into a
// library of its own, so that "beside the kit" means beside this library.
#include "platform/platform.h"

extern "C" __attribute__((visibility("default"))) const char* PlatformKitLoad(const char* name) {
  void* module = platform::LoadModule(name);
  if (module == nullptr) return "null";
  auto variant =
      reinterpret_cast<const char* (*)()>(platform::ModuleSymbol(module, "PlatformProbeVariant"));
  const char* answer = variant != nullptr ? variant() : "no symbol";
  // The text lives in the module, which stays loaded for the caller to read it.
  return answer;
}
