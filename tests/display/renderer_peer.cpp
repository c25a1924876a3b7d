// A process of its own for the tests of a system without the accelerated
// renderer: initialises the kit, opens camera 0 and prints one line per step,
// "<step> <code>[ <value>]".  With the argument "live" it also starts the
// camera with the kit's own live-view window and stops it again.
#include <cstdio>
#include <cstring>

#include "VarnelSDK.h"

int main(int argc, char** argv) {
  const bool live = argc > 1 && std::strcmp(argv[1], "live") == 0;
  std::printf("init %d\n", VarnelSDK_Init());
  std::printf("open %d\n", VarnelSDK_Open(0));
  CamParameterRange range{};
  const int32_t code = VarnelSDK_GetCamParameterRange(0, VARNEL_PARAM_RENDERER, &range);
  std::printf("available %d %d\n", code, range.available);
  std::printf("set1 %d\n", VarnelSDK_SetCamParameter(0, VARNEL_PARAM_RENDERER, 1));
  std::printf("set0 %d\n", VarnelSDK_SetCamParameter(0, VARNEL_PARAM_RENDERER, 0));
  int32_t value = -1;
  const int32_t read = VarnelSDK_GetCamParameter(0, VARNEL_PARAM_RENDERER, &value);
  std::printf("get %d %d\n", read, value);
  if (live) {
    std::printf("start %d\n", VarnelSDK_Start(0, nullptr, 1, 0));
    std::printf("stop %d\n", VarnelSDK_Stop(0));
  }
  std::printf("close %d\n", VarnelSDK_Close(0));
  return 0;
}
