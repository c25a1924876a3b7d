#include "platform/posix/kit_file.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace platform::posix {
namespace {

// Any function of the kit will do: its address lies inside the kit's file.
__attribute__((noinline)) void Anchor() {}

KitFileInfo FindKitFile() {
  KitFileInfo info{};
  Dl_info where{};
  link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&Anchor), &where, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 ||
      map == nullptr) {
    return info;
  }
  // The main program's link map has an empty name, and dladdr then reports
  // argv[0], which need not be a path at all.
  info.inProgram = map->l_name[0] == '\0';
  const char* name = info.inProgram ? "/proc/self/exe" : map->l_name;
  char* resolved = realpath(name, nullptr);
  if (resolved == nullptr) return info;
  const std::size_t length = std::strlen(resolved);
  struct stat st{};
  if (length < sizeof info.path && stat(resolved, &st) == 0) {
    std::memcpy(info.path, resolved, length + 1);
    std::memcpy(info.directory, resolved, length + 1);
    char* slash = std::strrchr(info.directory, '/');
    slash[slash == info.directory ? 1 : 0] = '\0';  // keep "/" for a file in the root
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.found = true;
  }
  std::free(resolved);
  return info;
}

}  // namespace

const KitFileInfo& KitFile() {
  static const KitFileInfo info = FindKitFile();  // trivially destructible: usable at exit
  return info;
}

}  // namespace platform::posix

namespace platform {

// Loading the kit's own object again with RTLD_NODELETE marks it as never to be
// unloaded.  RTLD_NOLOAD loads nothing new, and the name the loader itself
// keeps for the object matches it without looking at the file system (the
// file may be gone since).  The extra reference is given back at once; the
// mark stays.  A kit linked into the program is never unloaded anyway.
bool PinKit() {
  const posix::KitFileInfo& kit = posix::KitFile();
  if (kit.inProgram) return true;
  Dl_info where{};
  if (dladdr(reinterpret_cast<void*>(&posix::Anchor), &where) == 0 || where.dli_fname == nullptr) {
    return false;
  }
  void* self = dlopen(where.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  if (self == nullptr) return false;
  dlclose(self);
  return true;
}

}  // namespace platform
