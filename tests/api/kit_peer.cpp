// A second process for the tests: loads the kit and runs the commands given on
// its command line, printing one line per command:
//   init                 -> "init <count>"
//   open N / close N     -> "open <code>" / "close <code>"
//   name N               -> "name <code> <text>"
//   version N            -> "version <code>" (GetVersion of kind N)
//   good N / isopen N    -> "good <code>" / "isopen <answer>" of camera N
//   cycle N K            -> opens and closes camera N K times: "cycle <first code
//                           that is not 0, or 0>"
//   wait                 -> reads one line from standard input (the test's go-ahead)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "VarnelSDK.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string command = argv[i];
    const int camera = i + 1 < argc ? std::atoi(argv[i + 1]) : 0;
    if (command == "init") {
      std::printf("init %d\n", VarnelSDK_Init());
    } else if (command == "open") {
      std::printf("open %d\n", VarnelSDK_Open(camera));
      ++i;
    } else if (command == "close") {
      std::printf("close %d\n", VarnelSDK_Close(camera));
      ++i;
    } else if (command == "name") {
      char name[VARNEL_NAME_SIZE] = {};
      const int result = VarnelSDK_GetName(camera, name);
      std::printf("name %d %s\n", result, name);
      ++i;
    } else if (command == "version") {
      char text[64] = {};  // room for the camera library's text too
      std::printf("version %d\n", VarnelSDK_GetVersion(camera, text));
      ++i;
    } else if (command == "good") {
      int32_t frames = 0;
      std::printf("good %d\n", VarnelSDK_GetGoodFrames(camera, &frames));
      ++i;
    } else if (command == "isopen") {
      std::printf("isopen %d\n", VarnelSDK_IsOpen(camera));
      ++i;
    } else if (command == "cycle") {
      const int times = i + 2 < argc ? std::atoi(argv[i + 2]) : 0;
      int32_t code = 0;
      for (int k = 0; k < times && code == 0; ++k) {
        code = VarnelSDK_Open(camera);
        if (code == 0) code = VarnelSDK_Close(camera);
      }
      std::printf("cycle %d\n", code);
      i += 2;
    } else if (command == "wait") {
      std::fflush(stdout);
      std::string line;
      std::getline(std::cin, line);
    } else {
      std::fprintf(stderr, "kit_peer: unknown command %s\n", command.c_str());
      return 2;
    }
    std::fflush(stdout);
  }
  return 0;
}
