// varnel: command-line tool of the kit — lists cameras and runs them.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "camera_options.h"
#include "commands.h"

namespace tool {

// The list is built on the first call, so commands can be registered by initializers of other
// source files that run before main, whatever their order.
std::vector<Command>& Registry() {
  static std::vector<Command> commands;
  return commands;
}

// The constant result lets a registration be written as the initializer of a variable.
bool RegisterCommand(const Command& command) {
  Registry().push_back(command);
  return true;
}

const std::vector<Command>& Commands() { return Registry(); }

// Every call returns the result of the first one, a negative code included, so a failed load is
// reported once and not tried again.
int InitKit() {
  // Once per run: a second Init of the kit would count the cameras again.
  static const int count = [] {
    const int found = VarnelSDK_Init();
    if (found < 0) {
      std::fprintf(stderr,
                   "varnel: the camera library QEL_USB_CMO could not be loaded (code %d): it is "
                   "looked for beside the kit, then on the system's search path\n",
                   found);
    }
    return found;
  }();
  return count;
}

// Takes the first occurrence out of `args`, as "--seconds 5" or "--seconds=5". The word after the
// name is taken as it is, even when it begins with a dash. `value` is left alone when the result
// is false.
bool TakeOption(std::vector<std::string>& args, const char* name, std::string* value,
                bool* missing) {
  const std::string option = name;
  *missing = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == option) {
      if (i + 1 >= args.size()) {
        *missing = true;
        // The name goes even though its value is missing; `missing` is then the only trace of it.
        args.erase(args.begin() + static_cast<long>(i));
        return false;
      }
      *value = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      return true;
    }
    // Matches only at the start of the argument and with the equals sign; "--seconds=" gives an
    // empty value and still returns true.
    if (args[i].rfind(option + "=", 0) == 0) {
      *value = args[i].substr(option.size() + 1);
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

// A single digit is taken as an index without asking the kit, so whether that camera exists shows
// only when it is opened. "12" or "07" is looked up as a serial number.
int SelectCamera(const std::string& text, int* camera) {
  const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  if (digits && text.size() == 1) {
    *camera = text[0] - '0';
    return kExitOk;
  }
  // Anything else is a serial number; a camera held elsewhere cannot be asked.
  const int count = InitKit();
  if (count < 0) return kExitFailure;
  for (int index = 0; index < count && index < VARNEL_MAX_CAMERAS; ++index) {
    if (VarnelSDK_Open(index) != 0) continue;
    char serial[64] = {};
    const bool read = VarnelSDK_GetSerialNum(index, serial) == 0;
    // Closed before the comparison, so a match is not left open and the caller has to open it with
    // OpenCamera.
    VarnelSDK_Close(index);
    if (read && text == serial) {
      *camera = index;
      return kExitOk;
    }
  }
  std::fprintf(stderr,
               "varnel: '%s' is neither a camera index (0-%d) nor the serial number of a "
               "connected camera that is free (varnel list shows them)\n",
               text.c_str(), VARNEL_MAX_CAMERAS - 1);
  return kExitUsage;
}

// A camera in use gets an exit status of its own, so scripts can tell it from other failures.
int OpenCamera(int camera) {
  const int code = VarnelSDK_Open(camera);
  if (code == 0) return kExitOk;
  // 16: the error number of a busy device, which the camera library answers
  // for a camera that another process holds.
  if (code == 16) {
    std::fprintf(stderr, "varnel: camera %d is in use by another process (code %d)\n", camera,
                 code);
    return kExitBusy;
  }
  Check(("open camera " + std::to_string(camera)).c_str(), code);
  return kExitFailure;
}

// Any code but 0 counts as a failure, so a call that returns a count, such as VarnelSDK_Init, must
// not be passed here. The result is 1 or 0 for use in a condition.
int Check(const char* what, int code) {
  if (code == 0) return 0;
  std::fprintf(stderr, "varnel: %s failed: %s (code %d)\n", what, varnel_status_text(code), code);
  return 1;
}

// Removes one exact match; a repeated flag stays in `args` for the checks that follow.
bool TakeFlag(std::vector<std::string>& args, const char* flag) {
  const auto found = std::find(args.begin(), args.end(), flag);
  if (found == args.end()) return false;
  args.erase(found);
  return true;
}

const char* TriggerName(int mode) {
  switch (mode) {
    case 3: return "free running";
    case 1: return "single trigger (sent, not kept)";
    case 0:
    case 2: return "triggered";
    case 4:
    case 5: return "triggered, extended";
    default: return "unknown";
  }
}

// Printed at the end of both help texts; the numbers have to stay in step with the kExit constants
// that the commands return.
const char kExitCodes[] =
    "exit status: 0 done; 1 the kit, the camera or a file failed, or no file or\n"
    "data resulted (the reason on the standard error stream); 2 arguments the\n"
    "command does not take (a malformed or out-of-range number, an unknown\n"
    "option, a camera that no index or serial names); 3 the camera is in use by\n"
    "another process\n";

}  // namespace tool

namespace {

void PrintHelp(std::FILE* out) {
  std::fprintf(out,
               "usage: varnel COMMAND [ARGUMENTS]     varnel COMMAND --help     varnel --version\n\n"
               "Runs cameras through the VarnelSDK kit (on a machine without a camera, the\n"
               "virtual camera library stands in; QEL_SIM_CAMERAS describes its cameras).\n\n"
               "commands:\n");
  for (const tool::Command& command : tool::Commands()) {
    // A head longer than 34 characters is not cut; it pushes its summary to the right.
    std::string head = std::string(command.name) + " " + command.usage;
    std::fprintf(out, "  %-34s %s\n", head.c_str(), command.summary);
  }
  std::fprintf(out, "  %-34s %s\n", "--help", "show this text");
  std::fprintf(out, "  %-34s %s\n\n%s", "--version", "show the versions of the tool, kit and library",
               tool::kExitCodes);
}

void PrintCommandHelp(const tool::Command& command) {
  std::printf("usage: varnel %s %s\n\n%s\n", command.name, command.usage, command.summary);
  if (command.details != nullptr) std::printf("\n%s", command.details);
  // The exact text "[camera options]" in a command's usage is what adds this section, so a
  // different wording there would drop it.
  if (std::strstr(command.usage, "[camera options]") != nullptr) {
    std::printf("\ncamera options:\n%s", tool::CameraOptionsUsage());
  }
  std::printf("\n%s", tool::kExitCodes);
}

int PrintVersion() {
  char kit[VARNEL_VERSION_TEXT_SIZE] = {};
  VarnelSDK_GetVersion(1, kit);
  std::printf("varnel %s (VarnelSDK %s", kit, kit);
  char library[64] = {};
  // Calls the kit directly instead of InitKit, so that an absent library becomes part of the
  // version line and not an error message; the exit status is 0 either way.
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
  // The count is tested first because argv[1] may be read only when there is an argument. Help
  // that was asked for goes to standard output with status 0; a bare "varnel" gets it on standard
  // error with the usage status.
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
    // Looked for anywhere among the arguments and before the command runs, so "--help" wins over
    // whatever else was given.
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
