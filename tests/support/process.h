// Programs of the build started by a test as processes of their own (the kit's
// second process, the varnel tool), and commands of the build machine's shell
// (the independent readers of the file tests).  What needs the operating
// system is in process_<os>.cpp.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// The folder of the test programs and of the kit beside them: VARNEL_TEST_BIN
// when set (CTest sets it), else the folder of the running test program.
std::string TestBinDir();
// The file of a program built beside the tests, by its name without the
// system's suffix ("kit_peer").
std::string TestProgram(const std::string& name);
// The same as the start of a shell command: behind the emulator of a cross
// build (VARNEL_TEST_EMULATOR, qemu-user for arm64), which ChildProcess adds
// by itself.
std::string TestProgramCommand(const std::string& name);

// Variables added to the child's environment, replacing any of the same name.
using Environment = std::vector<std::pair<std::string, std::string>>;

// A program running beside the test.  It reads an empty input; what it writes on
// its standard output is collected (with "\n" line ends on every system); its
// standard error stream is the test's own unless discarded.
class ChildProcess {
 public:
  enum class Errors { kShown, kDiscarded };

  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const Environment& environment = {}, Errors errors = Errors::kShown);
  // Waits for it (ending it when it does not end in time).
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const;
  // The system's number of the process (0 when it did not start).
  unsigned long Id() const;
  // Sends it what Ctrl-C sends (SIGINT on POSIX); false where that cannot be
  // done (see CanInterrupt).
  bool Interrupt();
  // Interrupt can reach a child here (not on Windows: a console control event
  // reaches only processes of the sender's own console).
  static bool CanInterrupt();
  // Waits until it ends, at most `limit` (then it is ended); its exit status, or
  // -1 when it did not start, was ended after the limit or (on POSIX) ended by a
  // signal.  Output() is complete only afterwards.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
  const std::string& Output() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The words of a command line separated by blanks (no quoting).
std::vector<std::string> Words(const std::string& text);

struct ProgramResult {
  int status = -1;
  std::string output;
};

// Starts a program, waits for it and returns its exit status and output.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const Environment& environment = {},
                         ChildProcess::Errors errors = ChildProcess::Errors::kShown);

// Runs a command of the build machine's shell and returns its exit status (-1
// when it could not run) with what it printed on its standard output.  Only
// where HaveShell(): a Windows program cannot start the build machine's tools
// (Wine starts a Unix program detached, without its output or exit status).
bool HaveShell();
int RunShell(const std::string& command, std::string* output = nullptr);
// The shell finds a program of that name.
bool HaveTool(const std::string& name);

}  // namespace testsupport
