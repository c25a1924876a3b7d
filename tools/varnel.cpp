// varnel: command-line tool of the kit — lists cameras and runs them.
#include <algorithm>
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
  if (count < 0) {
    std::fprintf(stderr,
                 "varnel: the camera library QEL_USB_CMO could not be loaded (code %d): it is "
                 "looked for beside the kit, then on the system's search path\n",
                 count);
  }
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
  std::fprintf(stderr, "varnel: %s failed: %s (code %d)\n", what, varnel_status_text(code), code);
  return 1;
}

bool TakeFlag(std::vector<std::string>& args, const char* flag) {
  const auto found = std::find(args.begin(), args.end(), flag);
  if (found == args.end()) return false;
  args.erase(found);
  return true;
}

}  // namespace tool

namespace {

constexpr char kExitCodes[] =
    "exit status: 0 done; 1 the kit, a camera or a file failed (the reason on the\n"
    "standard error stream); 2 arguments the command does not take\n";

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "usage: varnel COMMAND [ARGUMENTS]     varnel COMMAND --help     varnel --version\n\n"
               "Runs cameras through the VarnelSDK kit (on a machine without a camera, the\n"
               "virtual camera library stands in; QEL_SIM_CAMERAS describes its cameras).\n\n"
               "commands:\n");
  for (const tool::Command& command : tool::Commands()) {
    std::string head = std::string(command.name) + " " + command.usage;
    std::fprintf(out, "  %-34s %s\n", head.c_str(), command.summary);
  }
  std::fprintf(out, "  %-34s %s\n", "--help", "show this text");
  std::fprintf(out, "  %-34s %s\n\n%s", "--version", "show the versions of the tool, kit and library",
               kExitCodes);
}

void PrintCommandHelp(const tool::Command& command) {
  std::printf("usage: varnel %s %s\n\n%s\n", command.name, command.usage, command.summary);
  if (command.details != nullptr) std::printf("\n%s", command.details);
  std::printf("\n%s", kExitCodes);
}

int PrintVersion() {
  char kit[VARNEL_VERSION_TEXT_SIZE] = {};
  VarnelSDK_GetVersion(1, kit);
  std::printf("varnel %s (VarnelSDK %s", kit, kit);
  char library[64] = {};
  if (VarnelSDK_Init() >= 0 && VarnelSDK_GetVersion(0, library) == 0) {
    std::printf(", camera library %s", library);
  } else {
    std::printf(", camera library not found");
  }
  std::printf(")\n");
  return tool::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
      std::strcmp(argv[1], "help") == 0) {
    PrintHelp(argc < 2 ? stderr : stdout);
    return argc < 2 ? tool::kExitUsage : tool::kExitOk;
  }
  if (std::strcmp(argv[1], "--version") == 0) return PrintVersion();
  const std::string name = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  for (const tool::Command& command : tool::Commands()) {
    if (name != command.name) continue;
    if (std::find(args.begin(), args.end(), "--help") != args.end() ||
        std::find(args.begin(), args.end(), "-h") != args.end()) {
      PrintCommandHelp(command);
      return tool::kExitOk;
    }
    return command.run(args);
  }
  std::fprintf(stderr, "varnel: unknown command '%s' (see varnel --help)\n", name.c_str());
  return tool::kExitUsage;
}
