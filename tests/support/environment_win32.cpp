#include <cstdlib>

#include "support/sim_fixture.h"

namespace testsupport {

void SetEnvironment(const std::string& name, const std::string& value) {
  _putenv_s(name.c_str(), value.c_str());
}

void UnsetEnvironment(const std::string& name) { _putenv_s(name.c_str(), ""); }

}  // namespace testsupport
