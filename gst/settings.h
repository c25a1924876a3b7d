// The element's text properties: the window "WxH+X+Y" and the parameter list
// "NAME=VALUE,...".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnelgst {

struct Window {
  int32_t width = 0;
  int32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// "WxH+X+Y", or "WxH" for offsets 0.  False, with the reason in *error, for
// anything else (signs, spaces, missing parts, numbers past 32 bits).
bool ParseWindow(std::string_view text, Window* window, std::string* error);

// One entry of the parameter list: a camera parameter's value, or the mode of
// its automatic control.
struct ParameterSetting {
  std::string name;  // as written
  int32_t id = 0;
  bool automatic = false;  // true: VarnelSDK_SetParamAuto, else SetCamParameter
  int32_t value = 0;
};

// "NAME=VALUE" items separated by ',' (spaces around them allowed).  NAME is a
// parameter id or the name of VarnelSDK.h without VARNEL_PARAM_, in any letter
// case and with '-' for '_' (pixel_clock, device_13), either after "auto-"
// for its automatic control mode.  VALUE is decimal or 0x hexadecimal,
// optionally signed, within 32 bits (0x80000000-0xFFFFFFFF as their bit
// pattern).  An empty text is an empty list.
bool ParseParameters(std::string_view text, std::vector<ParameterSetting>* settings,
                     std::string* error);

}  // namespace varnelgst
