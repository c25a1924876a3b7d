// A process of its own for the platform tests.  Reads one command a line on
// standard input and answers one line on standard output:
//   attach SIZE          "ok" or "null"      detach          "ok"
//   write WORD VALUE     "ok"                read WORD       the 32-bit word
//   name SIZE            the block's name    umask OCTAL     "ok"
//   load WINDOWSNAME     which probe module was loaded, or "null"
//   kitload LIBRARY WINDOWSNAME   the same through the loader built into LIBRARY
// The end of input ends the process normally.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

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

}  // namespace

int main() {
  uint32_t* block = nullptr;
  std::size_t size = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::string answer = "ok";
    if (command == "attach") {
      in >> size;
      block = static_cast<uint32_t*>(platform::AttachSharedBlock(size));
      answer = block != nullptr ? "ok" : "null";
    } else if (command == "detach") {
      platform::DetachSharedBlock(block, size);
      block = nullptr;
    } else if (command == "write" && block != nullptr) {
      std::size_t word = 0;
      uint32_t value = 0;
      in >> word >> value;
      block[word] = value;
    } else if (command == "read" && block != nullptr) {
      std::size_t word = 0;
      in >> word;
      answer = std::to_string(block[word]);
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
    } else {
      answer = "bad command: " + line;
    }
    std::cout << answer << std::endl;
  }
  return 0;
}
