// The varnel tool's commands.  Each command lives in a file of its own and
// registers itself with a VARNEL_COMMAND at namespace scope.
//
// Exit status of every command: kExitOk (0) when it did what was asked,
// kExitFailure (1) when the kit, the camera or a file failed, kExitUsage (2)
// for arguments it does not take.  `varnel COMMAND --help` prints a command's
// usage and details.
#pragma once

#include <string>
#include <vector>

namespace tool {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct Command {
  const char* name;
  const char* usage;    // arguments, e.g. "N FILE"
  const char* summary;  // one line for --help
  int (*run)(const std::vector<std::string>& args);  // exit status
  const char* details = nullptr;  // more lines for `varnel COMMAND --help`
};

bool RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

// Initialises the kit and prints a clear error when that fails; the camera
// count, or -1.
int InitKit();
// Parses a camera index 0-9; prints an error and returns false otherwise.
bool ParseCamera(const std::string& text, int* camera);
// Parses an integer (decimal or 0x hexadecimal).
bool ParseInt(const std::string& text, long long* value);
// Prints "<what> failed: <text of the code> (code <code>)" on stderr and
// returns 1 when code != 0.
int Check(const char* what, int code);
// Takes `flag` (e.g. "--json") out of args; true when it was there.
bool TakeFlag(std::vector<std::string>& args, const char* flag);

}  // namespace tool

#define VARNEL_COMMAND_CAT2(a, b) a##b
#define VARNEL_COMMAND_CAT(a, b) VARNEL_COMMAND_CAT2(a, b)
#define VARNEL_COMMAND(...) \
  static const bool VARNEL_COMMAND_CAT(registered_, __LINE__) = ::tool::RegisterCommand({__VA_ARGS__})
