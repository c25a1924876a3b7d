// varnel: command-line tool of the kit — lists cameras and runs them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "commands.h"

namespace tool {

std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

bool RegisterCommand(const Command& command) {
  Registry().push_back(command);
  return true;
}

const std::vector<Command>& Commands() { return Registry(); }

int InitKit() {
  const int count = VarnelSDK_Init();
  if (count < 0) std::fprintf(stderr, "varnel: the camera library could not be loaded (code %d)\n", count);
  return count;
}

bool ParseInt(const std::string& text, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 0);
  if (end == nullptr || *end != '\0') return false;
  *value = parsed;
  return true;
}

bool ParseCamera(const std::string& text, int* camera) {
  long long value = 0;
  if (!ParseInt(text, &value) || value < 0 || value >= VARNEL_MAX_CAMERAS) {
    std::fprintf(stderr, "varnel: '%s' is not a camera index (0-%d)\n", text.c_str(),
                 VARNEL_MAX_CAMERAS - 1);
    return false;
  }
  *camera = static_cast<int>(value);
  return true;
}

int Check(const char* what, int code) {
  if (code == 0) return 0;
  std::fprintf(stderr, "varnel: %s failed: code %d\n", what, code);
  return 1;
}

}  // namespace tool

namespace {

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "usage: varnel COMMAND [ARGUMENTS]\n\n"
               "Runs cameras through the VarnelSDK kit (on a machine without a camera, the\n"
               "virtual camera library stands in; QEL_SIM_CAMERAS describes its cameras).\n\n"
               "commands:\n");
  for (const tool::Command& command : tool::Commands()) {
    std::string head = std::string(command.name) + " " + command.usage;
    std::fprintf(out, "  %-34s %s\n", head.c_str(), command.summary);
  }
  std::fprintf(out, "  %-34s %s\n", "--help", "show this text");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    PrintHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  const std::string name = argv[1];
  for (const tool::Command& command : tool::Commands()) {
    if (name == command.name) return command.run(std::vector<std::string>(argv + 2, argv + argc));
  }
  std::fprintf(stderr, "varnel: unknown command '%s' (see varnel --help)\n", name.c_str());
  return 2;
}
