// Child processes on POSIX: posix_spawn with a pipe for the standard output.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "support/process.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace testsupport {

std::string TestBinDir() {
  if (const char* bin = std::getenv("VARNEL_TEST_BIN")) return bin;
  std::error_code error;
  // The link /proc/self/exe leads to the running program's file; resolving it gives the real
  // folder.
  return std::filesystem::canonical("/proc/self/exe", error).parent_path().string();
}

std::string TestProgram(const std::string& name) { return TestBinDir() + "/" + name; }

struct ChildProcess::State {
  pid_t pid = -1;
  int status = -1;
  bool waited = false;
  int output = -1;  // read end of the pipe
  std::thread reader;
  std::string text;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const Environment& environment, Errors errors)
    : state_(std::make_unique<State>()) {
  // The test's environment with the given variables replaced or added.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* entry = *e;
    // The "=" must follow the name directly, so a change to PATH leaves PATHS=x alone. It is
    // looked at only after the name matched, so the index stays within the entry.
    const bool replaced =
        std::any_of(environment.begin(), environment.end(), [entry](const auto& variable) {
          const std::string& name = variable.first;
          return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
        });
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [name, value] : environment) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers lead into the strings of `env`, which must not change or go away before the
  // spawn.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // A cross-built program runs through the emulator that runs the tests
  // (qemu-user for arm64: the build machine cannot start it by itself).
  std::vector<std::string> args;
  // The emulator may bring options: two words here put the program third in argv. An empty value
  // adds nothing.
  if (const char* emulator = std::getenv("VARNEL_TEST_EMULATOR")) args = Words(emulator);
  args.push_back(program);
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipe[2];
  // Close-on-exec keeps both ends out of other children; a stray copy of the write end would keep
  // the reader from seeing the end. The copy made as descriptor 1 stays open in the child.
  if (pipe2(pipe, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
  if (errors == Errors::kDiscarded) {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  const int spawned =
      posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // As long as the test held its own write end, the reader would never get the 0 that ends its
  // loop.
  close(pipe[1]);
  if (spawned != 0) {
    close(pipe[0]);
    return;
  }
  state_->pid = pid;
  state_->output = pipe[0];
  // The thread keeps a plain pointer to the state; that holds because Wait joins it before the
  // state is freed. Reading all the time keeps the child from blocking on a full pipe. A negative
  // result, such as an interrupted read, is tried again.
  state_->reader = std::thread([state = state_.get()] {
    char buffer[4096];
    for (ssize_t n; (n = read(state->output, buffer, sizeof buffer)) != 0;) {
      if (n > 0) state->text.append(buffer, static_cast<std::size_t>(n));
    }
  });
}

ChildProcess::~ChildProcess() {
  // Joins the reader before its descriptor is closed; destroying a thread that is still joinable
  // would end the test program.
  Wait();
  if (state_->output >= 0) close(state_->output);
}

bool ChildProcess::Started() const { return state_->pid > 0; }

unsigned long ChildProcess::Id() const {
  return state_->pid > 0 ? static_cast<unsigned long>(state_->pid) : 0;
}

bool ChildProcess::CanInterrupt() { return true; }

bool ChildProcess::Interrupt() {
  // Once the child has been waited for, the system may give its number to another process, so no
  // signal is sent then.
  return state_->pid > 0 && !state_->waited && kill(state_->pid, SIGINT) == 0;
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
  State& s = *state_;
  // A second call, such as the destructor's, returns the stored status.
  if (s.pid <= 0 || s.waited) return s.status;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int raw = 0;
  pid_t ended = 0;
  // With WNOHANG, 0 means still running, so the loop looks every 2 ms until the deadline.
  while ((ended = waitpid(s.pid, &raw, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (ended == 0) {
    kill(s.pid, SIGKILL);
    // A killed child still has to be collected, or it would stay as a zombie.
    waitpid(s.pid, &raw, 0);
    s.status = -1;
  } else {
    s.status = ended == s.pid && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  s.waited = true;
  s.reader.join();  // the pipe has ended with the process
  return s.status;
}

const std::string& ChildProcess::Output() const { return state_->text; }

bool HaveShell() { return true; }

int RunShell(const std::string& command, std::string* output) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  // Read to the end before pclose, so that the command can finish writing.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
  const int status = pclose(pipe);
  if (output != nullptr) *output = text;
  // A command the shell cannot find gives the shell's own status 127, not -1.
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testsupport
