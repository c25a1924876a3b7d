// Modules by their Windows file names: "X.dll" is "libX.so", looked for beside
// the kit's own file first and then on the loader's normal search path.
#include <dlfcn.h>
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/kit_file.h"

namespace platform {
namespace {

void* Open(const std::string& file) { return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL); }

}  // namespace

void* LoadModule(const char* windowsFileName) {
  if (windowsFileName == nullptr) return nullptr;
  // A name with a folder in it names a Windows path, which means nothing here.
  if (std::strpbrk(windowsFileName, "/\\") != nullptr) return nullptr;
  std::string base = windowsFileName;
  // Windows adds ".dll" to a name without one; either way the base is the same.
  if (base.size() >= 4 && strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0) {
    base.resize(base.size() - 4);
  }
  if (base.empty()) return nullptr;

  // Windows file names ignore case; the files here usually keep the case of
  // the Windows name ("libQEL_USB_CMO.so"), else they are lower case ("libd3d9.so").
  std::string lower = base;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string names[2] = {"lib" + base + ".so", "lib" + lower + ".so"};
  const int nameCount = lower == base ? 1 : 2;

  const posix::KitFileInfo& kit = posix::KitFile();
  if (kit.found) {
    const std::string folder = std::strcmp(kit.directory, "/") == 0 ? "" : kit.directory;
    for (int i = 0; i < nameCount; ++i) {
      if (void* module = Open(folder + "/" + names[i])) return module;
    }
  }
  for (int i = 0; i < nameCount; ++i) {
    if (void* module = Open(names[i])) return module;
  }
  return nullptr;
}

void* ModuleSymbol(void* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

void FreeModule(void* module) {
  if (module != nullptr) dlclose(module);
}

}  // namespace platform
