// Fixture for tests that run the kit against the virtual camera.
//
// Configure() describes the cameras (the syntax of QEL_SIM_CAMERAS) and points
// the virtual camera's call log at a file of the test's own; Log() returns the
// logged lines, so a test can assert the exact device traffic.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets the camera description for the next VarnelSDK_Init.
  void Configure(const std::string& cameras);
  // Every logged call since the last ClearLog.
  std::vector<std::string> Log() const;
  // Logged calls whose text starts with one of the prefixes (e.g. "SetReg 0 29").
  std::vector<std::string> LogMatching(const std::vector<std::string>& prefixes) const;
  void ClearLog();
  // A scratch directory of this test (removed at the end).
  const std::string& TempDir() const { return tempDir_; }

 private:
  std::string tempDir_;
  std::string logPath_;
  bool noCameraByControl_ = false;
};

// Waits until `condition` holds or the deadline passes; true when it held.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds deadline = std::chrono::seconds(10));

// Sets or removes an environment variable of this process.
void SetEnvironment(const std::string& name, const std::string& value);
void UnsetEnvironment(const std::string& name);

// A folder for files of gigabytes: memory-backed where the system offers one,
// else the system's temporary folder.
std::string LargeFileDir();

}  // namespace testsupport
