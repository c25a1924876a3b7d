#include <cstdlib>
#include <filesystem>

#include "support/sim_fixture.h"

namespace testsupport {

void SetEnvironment(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}

void UnsetEnvironment(const std::string& name) { _putenv_s(name.c_str(), ""); }

std::string LargeFileDir() {
  // No memory-backed file system here.  The folder comes with a separator at
  // its end.
  std::filesystem::path folder = std::filesystem::temp_directory_path();
  if (!folder.has_filename()) folder = folder.parent_path();
  return folder.generic_string();
}

}  // namespace testsupport
