// File-name rules shared by the snapshot and recording requests.
#pragma once

#include <cctype>
#include <cstring>

namespace kit {

// True when the last three characters of `name` are `extension` (three lower-case
// letters), ignoring letter case.  No dot is required before them.
inline bool EndsWithExtension(const char* name, const char* extension) {
  const std::size_t length = std::strlen(name);
  if (length < 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[length - 3 + i])) != extension[i]) return false;
  }
  return true;
}

}  // namespace kit
