/*
 * Gives each test a scratch directory with a call log in it, steers the virtual camera through
 * environment variables and reads the log back as lines. SetUp has to come first, because it
 * chooses the log path that the other methods use.
 */
#include "support/sim_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "qel_sim.h"

namespace testsupport {

void SimTest::SetUp() {
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100 && tempDir_.empty(); ++attempt) {
    const auto candidate = base / ("varnel-test-" + std::to_string(random()));
    // create_directory answers false for a name that exists, so another run's directory is not
    // taken over; a new random name is tried instead.
    if (std::filesystem::create_directory(candidate)) tempDir_ = candidate.generic_string();
  }
  ASSERT_FALSE(tempDir_.empty());
  logPath_ = tempDir_ + "/calls.log";
  SetEnvironment("QEL_SIM_LOG", logPath_);
  UnsetEnvironment("QEL_SIM_CAMERAS");
}

void SimTest::TearDown() {
  // With an error code, remove_all does not throw when a file cannot be deleted.
  std::error_code ignored;
  std::filesystem::remove_all(tempDir_, ignored);
}

void SimTest::Configure(const std::string& cameras) {
  SetEnvironment("QEL_SIM_CAMERAS", cameras);
  if (noCameraByControl_) {
    qel_sim_configure(nullptr);  // back to the environment
    noCameraByControl_ = false;
  }
  // Where setting a variable to the empty string removes it (Windows), the
  // environment cannot say "no camera": the virtual camera's control interface
  // says it instead, until the next Configure.
  if (cameras.empty() && std::getenv("QEL_SIM_CAMERAS") == nullptr) {
    noCameraByControl_ = qel_sim_configure("") == 0;
  }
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
      // A prefix ends at a word boundary: "SetReg 0 1" matches "SetReg 0 1 5" but not "SetReg 0 15
      // 20".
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
    // The condition is asked before the clock, so even a zero deadline gets one check.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace testsupport
