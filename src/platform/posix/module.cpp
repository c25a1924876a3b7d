// Modules by their Windows file names: "X.dll" is "libX.so", looked for beside
// the kit's own file first and then on the loader's normal search path.
#include <dlfcn.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/kit_file.h"

namespace platform {
namespace {

void* Open(const std::string& file) { return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL); }

// The file names a Windows name stands for: "libX.so", and "libx.so" when the
// name has capitals.  False for a name that LoadModule refuses.
bool FileNames(const char* windowsFileName, std::string names[2], int* count) {
  if (windowsFileName == nullptr) return false;
  // A name with a folder in it names a Windows path, which means nothing here.
  if (std::strpbrk(windowsFileName, "/\\") != nullptr) return false;
  std::string base = windowsFileName;
  // Windows adds ".dll" to a name without one; either way the base is the same.
  if (base.size() >= 4 && strcasecmp(base.c_str() + base.size() - 4, ".dll") == 0) {
    base.resize(base.size() - 4);
  }
  if (base.empty()) return false;
  // Windows file names ignore case; the files here usually keep the case of
  // the Windows name ("libQEL_USB_CMO.so"), else they are lower case ("libd3d9.so").
  std::string lower = base;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  names[0] = "lib" + base + ".so";
  names[1] = "lib" + lower + ".so";
  *count = lower == base ? 1 : 2;
  return true;
}

}  // namespace

void* LoadModule(const char* windowsFileName) {
  std::string names[2];
  int nameCount = 0;
  if (!FileNames(windowsFileName, names, &nameCount)) return nullptr;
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

bool DescribeModuleSearch(const char* windowsFileName, char* text, std::size_t size) {
  std::string names[2];
  int nameCount = 0;
  if (text == nullptr || size == 0 || !FileNames(windowsFileName, names, &nameCount)) return false;
  std::string line = "looked for " + names[0] + (nameCount == 2 ? " and " + names[1] : "");
  const posix::KitFileInfo& kit = posix::KitFile();
  if (kit.found) line += std::string(" in ") + kit.directory + " (the kit's folder), then";
  line += " on the dynamic loader's search path (";
  const char* paths = std::getenv("LD_LIBRARY_PATH");
  if (paths != nullptr && paths[0] != '\0') line += std::string("LD_LIBRARY_PATH ") + paths + ", ";
  line += "the folders of /etc/ld.so.conf, /lib and /usr/lib)";
  std::snprintf(text, size, "%s", line.c_str());
  return true;
}

void* ModuleSymbol(void* module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  return dlsym(module, name);
}

void FreeModule(void* module) {
  if (module != nullptr) dlclose(module);
}

}  // namespace platform
