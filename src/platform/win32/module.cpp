// Modules by their file name, through the system loader's own search order.
#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace platform {

void* LoadModule(const char* windowsFileName) {
  if (windowsFileName == nullptr) return nullptr;
  return LoadLibraryA(windowsFileName);
}

void* ModuleSymbol(void* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  // A function's address as a plain pointer; the caller casts it to the type it
  // expects.
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void FreeModule(void* module) {
  if (module != nullptr) FreeLibrary(static_cast<HMODULE>(module));
}

bool DescribeModuleSearch(const char*, char*, std::size_t) { return false; }

}  // namespace platform
