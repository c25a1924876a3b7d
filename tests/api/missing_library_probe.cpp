// Loads the kit from the path given as its argument (a folder without the camera
// library) and prints the answers of the calls that must cope with it missing.
#include <dlfcn.h>

#include <cstdio>

#include "VarnelSDK.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  void* kit = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (kit == nullptr) {
    std::fprintf(stderr, "probe: %s\n", dlerror());
    return 3;
  }
  auto init = reinterpret_cast<int32_t (*)()>(dlsym(kit, "VarnelSDK_Init"));
  auto open = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(kit, "VarnelSDK_Open"));
  auto version = reinterpret_cast<int32_t (*)(int32_t, char*)>(dlsym(kit, "VarnelSDK_GetVersion"));
  auto name = reinterpret_cast<int32_t (*)(int32_t, char*)>(dlsym(kit, "VarnelSDK_GetName"));
  auto good = reinterpret_cast<int32_t (*)(int32_t, int32_t*)>(dlsym(kit, "VarnelSDK_GetGoodFrames"));
  auto isOpen = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(kit, "VarnelSDK_IsOpen"));
  if (!init || !open || !version || !name || !good || !isOpen) return 4;
  char text[VARNEL_NAME_SIZE] = {};
  int32_t count = 0;
  std::printf("init %d\n", init());
  std::printf("init %d\n", init());
  std::printf("open %d\n", open(0));
  std::printf("version0 %d\n", version(0, text));
  std::printf("name %d\n", name(0, text));
  std::printf("good %d\n", good(0, &count));
  std::printf("isopen %d\n", isOpen(0));
  std::fflush(stdout);
  dlclose(kit);
  return 0;
}
