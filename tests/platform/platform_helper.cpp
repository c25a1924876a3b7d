// A process of its own for the platform tests.  Reads one command a line on
// standard input and answers one line on standard output:
//   attach SIZE          "ok" or "null"      detach          "ok"
//   write WORD VALUE     "ok" or "failed"    read WORD       the 32-bit word
//   add WORD THREADS N   THREADS threads add 1 to the word N times each, one
//                        change of the block at a time: "ok" or "failed"
//   name SIZE            the block's name    umask OCTAL     "ok"
//   load WINDOWSNAME     which probe module was loaded, or "null"
//   kitload LIBRARY WINDOWSNAME   the same through the loader built into LIBRARY
// The kit's own block of camera facts, and its exports (the helper is the kit):
//   info attach | info detach                                  "ok"
//   info count           "open OPEN own OWN init INIT" (the block as it is now)
//   info opens N | info closes N     N times `openCameraCount += 1` (-= 1)
//   info cycles THREADS N            THREADS threads, each N times += 1, -= 1
//   info entry CAMERA    the 14 bytes of the camera's name entry, in hex
//   sdk init | sdk open CAMERA | sdk close CAMERA               the code
//   sdk name CAMERA      "CODE HEX" (the name's bytes up to the terminator)
// The end of input ends the process normally.
#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <latch>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "device/shared_info.h"
#include "platform/platform.h"
#include "platform/posix/shared_block.h"

namespace {

std::string Loaded(void* module) {
  if (module == nullptr) return "null";
  auto variant =
      reinterpret_cast<const char* (*)()>(platform::ModuleSymbol(module, "PlatformProbeVariant"));
  std::string answer = variant != nullptr ? variant() : "no symbol";
  platform::FreeModule(module);
  return answer;
}

std::string KitLoad(const std::string& library, const std::string& name) {
  void* kit = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (kit == nullptr) return std::string("cannot load ") + dlerror();
  auto load = reinterpret_cast<const char* (*)(const char*)>(dlsym(kit, "PlatformKitLoad"));
  return load != nullptr ? load(name.c_str()) : "no PlatformKitLoad";
}

// One word of the block, read or written in one change.
struct WordChange {
  std::size_t word;
  uint32_t value;
  enum { kRead, kWrite, kAdd } kind;
  bool inside = false;  // the word lies inside the block
};

bool ChangeWord(unsigned char* bytes, std::size_t size, void* context) {
  auto* change = static_cast<WordChange*>(context);
  change->inside = (change->word + 1) * sizeof(uint32_t) <= size;
  if (!change->inside) return false;
  unsigned char* at = bytes + change->word * sizeof(uint32_t);
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  if (change->kind == WordChange::kRead) {
    change->value = value;
    return false;
  }
  value = change->kind == WordChange::kAdd ? value + change->value : change->value;
  std::memcpy(at, &value, sizeof value);
  return true;
}

// Runs `body` on `threads` threads that start together.
template <typename Body>
void OnThreads(int threads, Body body) {
  std::latch start(threads);
  std::vector<std::thread> running;
  for (int i = 0; i < threads; ++i) {
    running.emplace_back([&] {
      start.arrive_and_wait();
      body();
    });
  }
  for (std::thread& t : running) t.join();
}

std::string Hex(const char* bytes, std::size_t size) {
  std::string hex;
  char digits[3];
  for (std::size_t i = 0; i < size; ++i) {
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned char>(bytes[i]));
    hex += digits;
  }
  return hex.empty() ? "-" : hex;
}

std::string Info(std::istringstream& in) {
  std::string what;
  int first = 0, second = 0;
  in >> what >> first >> second;
  if (what == "attach") {
    kit::AttachSharedInfo();
  } else if (what == "detach") {
    kit::DetachSharedInfo();
  } else if (what == "count") {
    const kit::SharedCameraInfo info = kit::ReadSharedInfo();
    return "open " + std::to_string(info.openCameraCount) + " own " +
           std::to_string(kit::OwnOpenCameraCount()) + " init " +
           std::to_string(info.cameraCountAtInit);
  } else if (what == "opens" || what == "closes") {
    for (int i = 0; i < first; ++i) {
      if (what == "opens") {
        kit::SharedInfo().openCameraCount += 1;
      } else {
        kit::SharedInfo().openCameraCount -= 1;
      }
    }
  } else if (what == "entry" && first >= 0 && first < 10) {
    const kit::SharedCameraInfo info = kit::ReadSharedInfo();
    return Hex(info.nameCache[first], kit::kNameCacheEntry);
  } else if (what == "cycles") {
    OnThreads(first, [n = second] {
      for (int i = 0; i < n; ++i) {
        kit::SharedInfo().openCameraCount += 1;
        kit::SharedInfo().openCameraCount -= 1;
      }
    });
  } else {
    return "bad info command";
  }
  return "ok";
}

std::string Sdk(std::istringstream& in) {
  std::string what;
  int camera = 0;
  in >> what >> camera;
  if (what == "init") return std::to_string(VarnelSDK_Init());
  if (what == "open") return std::to_string(VarnelSDK_Open(camera));
  if (what == "close") return std::to_string(VarnelSDK_Close(camera));
  if (what == "name") {
    char name[64];
    std::memset(name, 0, sizeof name);
    const int32_t code = VarnelSDK_GetName(camera, name);
    return std::to_string(code) + " " + Hex(name, strnlen(name, sizeof name));
  }
  return "bad sdk command";
}

}  // namespace

int main() {
  void* block = nullptr;
  std::size_t size = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string answer = "ok";
    if (command == "attach") {
      in >> size;
      block = platform::AttachSharedBlock(size);
      answer = block != nullptr ? "ok" : "null";
    } else if (command == "detach") {
      platform::DetachSharedBlock(block, size);
      block = nullptr;
    } else if (command == "write" || command == "read") {
      WordChange change{0, 0, command == "write" ? WordChange::kWrite : WordChange::kRead};
      in >> change.word >> change.value;
      const bool done = platform::ChangeSharedBlock(block, ChangeWord, &change) && change.inside;
      answer = !done ? "failed" : command == "read" ? std::to_string(change.value) : "ok";
    } else if (command == "add") {
      std::size_t word = 0;
      int threads = 0, n = 0;
      in >> word >> threads >> n;
      std::atomic<bool> failed{false};
      OnThreads(threads, [&] {
        for (int i = 0; i < n; ++i) {
          WordChange change{word, 1, WordChange::kAdd};
          if (!platform::ChangeSharedBlock(block, ChangeWord, &change) || !change.inside) {
            failed = true;
          }
        }
      });
      answer = failed ? "failed" : "ok";
    } else if (command == "name") {
      std::size_t blockSize = 0;
      in >> blockSize;
      char name[256];
      answer = platform::posix::SharedBlockName(blockSize, name, sizeof name) ? name : "none";
    } else if (command == "umask") {
      std::string mask;
      in >> mask;
      umask(static_cast<mode_t>(std::strtoul(mask.c_str(), nullptr, 8)));
    } else if (command == "load") {
      std::string name;
      in >> name;
      answer = Loaded(platform::LoadModule(name.c_str()));
    } else if (command == "kitload") {
      std::string library, name;
      in >> library >> name;
      answer = KitLoad(library, name);
    } else if (command == "info") {
      answer = Info(in);
    } else if (command == "sdk") {
      answer = Sdk(in);
    } else {
      answer = "bad command: " + line;
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
