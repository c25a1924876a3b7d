// Loads the kit from the folder given as its first argument, starts camera 0
// with its frame callback and then, by the second argument:
//   unload   lets the kit go while frames arrive, waits for more frames, loads
//            the kit again and stops and closes the camera
//   exit     ends the process with the camera started
// Prints one line per step.  Linked with nothing of ours, so that the kit is
// loaded and let go by this program alone.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "VarnelSDK.h"
#include "unload_probe.h"

namespace {

std::atomic<int> g_frames{0};

int32_t VARNEL_API CountFrame(void*, uint32_t, void*) {
  g_frames.fetch_add(1);
  return 0;
}

// Waits at most 10 s until `count` frames arrived in all.
bool FramesReach(int count) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_frames.load() < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct Kit {
  void* module = nullptr;
  decltype(&VarnelSDK_Init) init = nullptr;
  decltype(&VarnelSDK_Open) open = nullptr;
  decltype(&VarnelSDK_Close) close = nullptr;
  decltype(&VarnelSDK_SetCallback) setCallback = nullptr;
  decltype(&VarnelSDK_Start) start = nullptr;
  decltype(&VarnelSDK_Stop) stop = nullptr;
  decltype(&VarnelSDK_IsStarted) isStarted = nullptr;

  template <typename Fn>
  bool Find(Fn* fn, const char* name) {
    *fn = reinterpret_cast<Fn>(KitSymbol(module, name));
    return *fn != nullptr;
  }
  bool Load(const std::string& folder) {
    module = LoadKit(folder);
    return module != nullptr && Find(&init, "VarnelSDK_Init") && Find(&open, "VarnelSDK_Open") &&
           Find(&close, "VarnelSDK_Close") && Find(&setCallback, "VarnelSDK_SetCallback") &&
           Find(&start, "VarnelSDK_Start") && Find(&stop, "VarnelSDK_Stop") &&
           Find(&isStarted, "VarnelSDK_IsStarted");
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string folder = argv[1];
  Kit kit;
  if (!kit.Load(folder)) return 3;
  const int32_t count = kit.init();
  const int32_t opened = kit.open(0);
  const int32_t callback = kit.setCallback(0, 1, CountFrame, nullptr);
  const int32_t started = kit.start(0, nullptr, 0, 1);
  std::printf("start %d %d %d %d\n", count, opened, callback, started);
  std::printf("frames %s\n", FramesReach(3) ? "arrive" : "missing");
  std::fflush(stdout);
  if (std::strcmp(argv[2], "exit") == 0) return 0;

  FreeKit(kit.module);
  std::printf("unloaded\n");
  std::fflush(stdout);
  std::printf("frames %s\n", FramesReach(g_frames.load() + 3) ? "go on" : "stopped");
  Kit again;
  if (!again.Load(folder)) return 4;
  std::printf("started %d\n", again.isStarted(0));
  const int32_t stopped = again.stop(0);
  std::printf("stop %d close %d\n", stopped, again.close(0));
  FreeKit(again.module);
  return 0;
}
