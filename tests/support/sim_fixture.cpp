#include "support/sim_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace testsupport {

void SimTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "varnel-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  ASSERT_NE(made, nullptr);
  tempDir_ = made;
  logPath_ = tempDir_ + "/calls.log";
  setenv("QEL_SIM_LOG", logPath_.c_str(), 1);
  unsetenv("QEL_SIM_CAMERAS");
}

void SimTest::TearDown() {
  std::error_code ignored;
  std::filesystem::remove_all(tempDir_, ignored);
}

void SimTest::Configure(const std::string& cameras) {
  setenv("QEL_SIM_CAMERAS", cameras.c_str(), 1);
}

std::vector<std::string> SimTest::Log() const {
  std::vector<std::string> lines;
  std::ifstream in(logPath_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> SimTest::LogMatching(const std::vector<std::string>& prefixes) const {
  std::vector<std::string> matching;
  for (const std::string& line : Log()) {
    for (const std::string& prefix : prefixes) {
      if (line.rfind(prefix + " ", 0) == 0 || line == prefix) {
        matching.push_back(line);
        break;
      }
    }
  }
  return matching;
}

void SimTest::ClearLog() { std::ofstream(logPath_, std::ios::trunc).close(); }

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int RunInChild(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace testsupport
