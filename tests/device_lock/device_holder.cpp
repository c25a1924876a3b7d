// device_holder sim|kit CAMERA SECONDS READY [name]: another process that holds
// a virtual camera.  Opens camera CAMERA (sim: the camera library's entry
// point; kit: VarnelSDK_Open, and with "name" its name into the kit's shared
// cache), writes "<code>" into the file READY and prints "open <code>", then
// holds it SECONDS and ends without closing it (0: closes it at once and
// prints "close <code>").
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "VarnelSDK.h"
#include "entry_points.h"

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: device_holder sim|kit CAMERA SECONDS READY [name]\n");
    return 2;
  }
  const bool kit = std::strcmp(argv[1], "kit") == 0;
  const int camera = std::atoi(argv[2]);
  const double seconds = std::atof(argv[3]);
  int32_t code = 0;
  if (kit) {
    VarnelSDK_Init();
    code = VarnelSDK_Open(camera);
    char name[VARNEL_NAME_SIZE] = {};
    if (code == 0 && argc > 5 && std::strcmp(argv[5], "name") == 0) VarnelSDK_GetName(camera, name);
  } else {
    QEL_USBIO_API_Init();
    code = QEL_USBIO_API_Open(camera);
  }
  {
    // Whole or not at all: written beside, then renamed.
    const std::string ready = argv[4];
    std::ofstream(ready + ".part") << code << "\n";
    std::error_code ignored;
    std::filesystem::rename(ready + ".part", ready, ignored);
  }
  std::printf("open %d\n", code);
  std::fflush(stdout);
  if (seconds <= 0) {
    std::printf("close %d\n", kit ? VarnelSDK_Close(camera) : QEL_USBIO_API_Close(camera));
    return 0;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  std::_Exit(0);  // the camera still open: the system ends the claim
}
