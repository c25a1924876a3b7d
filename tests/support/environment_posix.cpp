/*
 * Sets and removes variables of the test's own process and picks the folder for large files,
 * preferring the memory-backed /dev/shm where it exists.
 */
#include <cstdlib>
#include <filesystem>

#include "support/sim_fixture.h"

namespace testsupport {

void SetEnvironment(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

void UnsetEnvironment(const std::string& name) { unsetenv(name.c_str()); }

std::string LargeFileDir() {
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error)) return "/dev/shm";
  return std::filesystem::temp_directory_path().generic_string();
}

}  // namespace testsupport
