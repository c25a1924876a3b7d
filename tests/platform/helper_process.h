// Runs tests/platform/platform_helper.cpp as a process of its own and talks to
// it one line at a time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/process.h"

extern char** environ;

namespace platform_test {

// The folder of the test programs and the modules built beside them.
inline std::string BinDir() {
  if (const char* bin = std::getenv("VARNEL_TEST_BIN")) return bin;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.rfind('/'));
}

inline std::string HelperPath() { return BinDir() + "/platform_helper"; }

// True when a shared memory object of that name exists.
inline bool ShmExists(const std::string& name) {
  const int fd = shm_open(name.c_str(), O_RDONLY, 0);
  if (fd >= 0) close(fd);
  return fd >= 0 || errno != ENOENT;
}

class Helper {
 public:
  // Starts `program` with the test's environment plus `extraEnv` ("NAME=value"),
  // and with `argv0` as its name when one is given.
  explicit Helper(const std::string& program = HelperPath(),
                  const std::vector<std::string>& extraEnv = {}, const std::string& argv0 = "") {
    signal(SIGPIPE, SIG_IGN);  // a helper that died answers "<helper not running>"
    // The first entry of a name wins, and only it is passed on: qemu-user
    // would take the last.
    std::vector<std::string> env;
    auto add = [&env](const std::string& entry) {
      const std::string key = entry.substr(0, entry.find('=') + 1);
      for (const std::string& e : env) {
        if (e.compare(0, key.size(), key) == 0) return;
      }
      env.push_back(entry);
    };
    for (const std::string& e : extraEnv) add(e);
    for (char** e = environ; *e != nullptr; ++e) add(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program;
    std::string name = argv0.empty() ? program : argv0;
    // A cross-built helper runs through the emulator of the tests (qemu-user,
    // whose -0 gives the program its name).
    std::vector<std::string> words;
    if (const char* emulator = std::getenv("VARNEL_TEST_EMULATOR")) {
      words = testsupport::Words(emulator);
    }
    if (words.empty()) {
      words.push_back(name);
    } else {
      path = words[0];
      if (!argv0.empty()) words.insert(words.end(), {"-0", argv0});
      words.push_back(program);
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      execvpe(path.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
  }

  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // Closes the helper's input, so that it ends normally, and waits for it.
  ~Helper() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  // Sends one command and returns the answer line, or a note when none came
  // within 30 s.
  std::string Ask(const std::string& command) {
    Send(command);
    return Receive();
  }

  // The two halves of Ask, so that several helpers can work at once.
  void Send(const std::string& command) {
    const std::string line = command + "\n";
    if (in_ < 0 || write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      buffer_ = "<helper not running>\n";
    }
  }
  std::string Receive() {
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string answer = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return answer;
      }
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 30000) != 1) return "<no answer from helper>";
      char chunk[256];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return "<helper ended>";
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Ends the helper at once, as a crash would: nothing of it runs any more.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

}  // namespace platform_test
