// The camera parameters by the names of VarnelSDK.h (VARNEL_PARAM_PIXEL_CLOCK
// is "pixel_clock"), in the header's order.
#pragma once

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VarnelSDK.h"

namespace tool {

struct ParamName {
  int32_t id;
  std::string name;
};

inline const std::vector<ParamName>& ParamNames() {
  static const std::vector<ParamName> names = [] {
    std::vector<ParamName> table;
#define VARNEL_TOOL_PARAM(NAME) table.push_back({VARNEL_PARAM_##NAME, #NAME});
    VARNEL_PARAM_NAMES(VARNEL_TOOL_PARAM)
#undef VARNEL_TOOL_PARAM
    for (ParamName& entry : table) {
      for (char& c : entry.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return table;
  }();
  return names;
}

// The identifier of a name (any letter case); nullopt when there is none.
inline std::optional<int32_t> FindParam(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const ParamName& entry : ParamNames()) {
    if (entry.name == name) return entry.id;
  }
  return std::nullopt;
}

// The name of an identifier, or "" when it has none.
inline std::string ParamNameOf(int32_t id) {
  for (const ParamName& entry : ParamNames()) {
    if (entry.id == id) return entry.name;
  }
  return "";
}

}  // namespace tool
