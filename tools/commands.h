// The varnel tool's commands.  Each command lives in a file of its own and
// registers itself with a VARNEL_COMMAND at namespace scope.
//
// Exit status of every command (kExitCodes, printed by every --help):
// kExitOk (0) when it did what was asked, kExitFailure (1) when the kit, the
// camera or a file failed or no file or data resulted, kExitUsage (2) for
// arguments it does not take, kExitBusy (3) when the camera is in use by
// another process.  `varnel COMMAND --help` prints a command's usage and
// details.
#pragma once

#include <string>
#include <vector>

#include "VarnelSDK.h"
#include "numbers.h"

namespace tool {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitBusy = 3;

// The text of the exit statuses, for the help texts.
extern const char kExitCodes[];

struct Command {
  const char* name;
  const char* usage;    // arguments, e.g. "N FILE"
  const char* summary;  // one line for --help
  int (*run)(const std::vector<std::string>& args);  // exit status
  const char* details = nullptr;  // more lines for `varnel COMMAND --help`
};

bool RegisterCommand(const Command& command);
const std::vector<Command>& Commands();

// Initialises the kit once and prints a clear error when that fails; the
// camera count, or -1.
int InitKit();
// Finds the camera that `text` names: a camera index 0-9, or else the serial
// number of a connected camera (each camera that can be opened is opened to
// read it).  kExitOk with *camera set; kExitUsage after a message when the
// text names no camera; kExitFailure when the kit cannot be initialised.
int SelectCamera(const std::string& text, int* camera);
// Opens a camera; kExitOk, kExitBusy (in use by another process) or
// kExitFailure, after a message with the reason.
int OpenCamera(int camera);
// Selects the camera that `index` names, opens it, runs work(camera) and
// closes it again; the first status that is not kExitOk, else work's.
template <typename Work>
int WithOpenCamera(const std::string& index, Work&& work) {
  int camera = 0;
  int status = SelectCamera(index, &camera);
  if (status != kExitOk) return status;
  if (InitKit() < 0) return kExitFailure;
  status = OpenCamera(camera);
  if (status != kExitOk) return status;
  status = work(camera);
  VarnelSDK_Close(camera);
  return status;
}
// Takes "NAME VALUE" or "NAME=VALUE" out of args into *value; false when the
// option is not there.  *missing is set when the option ends the arguments
// without a value.
bool TakeOption(std::vector<std::string>& args, const char* name, std::string* value,
                bool* missing);
// Prints "<what> failed: <text of the code> (code <code>)" on stderr and
// returns 1 when code != 0.
int Check(const char* what, int code);
// Takes `flag` (e.g. "--json") out of args; true when it was there.
bool TakeFlag(std::vector<std::string>& args, const char* flag);
// The name of a trigger mode ("free running" for 3).
const char* TriggerName(int mode);

}  // namespace tool

#define VARNEL_COMMAND_CAT2(a, b) a##b
#define VARNEL_COMMAND_CAT(a, b) VARNEL_COMMAND_CAT2(a, b)
#define VARNEL_COMMAND(...) \
  static const bool VARNEL_COMMAND_CAT(registered_, __LINE__) = ::tool::RegisterCommand({__VA_ARGS__})
