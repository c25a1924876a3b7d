/*
 * Turns the window and parameter texts into checked values. ParseWindow splits at the separators
 * and leaves the numbers to ParseCount; ParseParameters cuts the list at commas, resolves each
 * name through LookUpName and reads each value with ParseValue. Both build their result locally
 * and store it only when the whole text is good, so a failed call changes nothing but *error. The
 * helpers merely return false; the two public functions word the message.
 */
#include "settings.h"

#include <cctype>
#include <limits>

#include "VarnelSDK.h"

namespace varnelgst {
namespace {

struct NamedParameter {
  const char* name;  // as in VarnelSDK.h, without VARNEL_PARAM_
  int32_t id;
};

// The macro makes both halves of an entry from one token, so text and id cannot drift apart:
// DEVICE_12 would give "DEVICE_12" and VARNEL_PARAM_DEVICE_12.
constexpr NamedParameter kNames[] = {
#define VARNEL_GST_PARAM(NAME) {#NAME, VARNEL_PARAM_##NAME},
    VARNEL_PARAM_NAMES(VARNEL_GST_PARAM)
#undef VARNEL_GST_PARAM
};

// Letter case aside, and '-' for '_'.
bool SameName(std::string_view written, std::string_view name) {
  if (written.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = written[i] == '-' ? '_' : written[i];
    // Only the written side is raised to upper case, so table names must be upper case to match.
    // The cast matters because toupper is undefined for negative char values.
    if (std::toupper(static_cast<unsigned char>(c)) != name[i]) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// Decimal digits only, at most INT32_MAX.
bool ParseCount(std::string_view text, int32_t* value) {
  // Ten digits hold INT32_MAX and keep the sum far inside 64 bits, so the range check can wait
  // until after the loop. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > std::numeric_limits<int32_t>::max()) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

// Decimal or 0x hexadecimal, optionally signed; hexadecimal up to 0xFFFFFFFF.
bool ParseValue(std::string_view text, int32_t* value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // A bare "0x" is not taken as a prefix; it is read as decimal and fails at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text.size() > 10) return false;
  int64_t v = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    v = v * base + digit;
  }
  if (negative) v = -v;
  // Hexadecimal may use all 32 bits, and the store keeps the pattern: 0xFFFFFFFF becomes -1,
  // whereas decimal 4294967295 is refused.
  const int64_t high = base == 16 ? 0xFFFFFFFFll : std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min() || v > high) return false;
  *value = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

bool LookUpId(std::string_view name, int32_t* id) {
  for (const NamedParameter& entry : kNames) {
    if (SameName(name, entry.name)) {
      *id = entry.id;
      return true;
    }
  }
  // A number need not be in the table: any decimal id up to INT32_MAX is accepted here.
  return ParseCount(name, id);
}

bool LookUpName(std::string_view name, ParameterSetting* setting) {
  constexpr std::string_view kAuto = "auto-";
  // The prefix is matched in lower case only, and is cut off before the lookup, so "auto-12" gives
  // id 12 with automatic set.
  setting->automatic = name.substr(0, kAuto.size()) == kAuto;
  if (setting->automatic) name.remove_prefix(kAuto.size());
  return LookUpId(name, &setting->id);
}

}  // namespace

bool ParseWindow(std::string_view text, Window* window, std::string* error) {
  const std::string quoted = "window \"" + std::string(text) + "\"";
  const size_t times = text.find('x');
  if (times == std::string_view::npos) {
    *error = quoted + " is not WxH+X+Y";
    return false;
  }
  // For "640x480+10+20" the x is at 3 and the plus at 7, so the size part is the 3 characters from
  // 4. Without a plus, it runs to the end.
  const size_t plus = text.find('+', times);
  const std::string_view size =
      text.substr(times + 1, plus == std::string_view::npos ? plus : plus - times - 1);
  Window w;
  bool ok = ParseCount(text.substr(0, times), &w.width) && ParseCount(size, &w.height);
  if (ok && plus != std::string_view::npos) {
    const std::string_view offsets = text.substr(plus + 1);
    const size_t second = offsets.find('+');
    // Offsets come as a pair: "640x480+10" fails for want of a second plus. ParseCount also
    // refuses a third plus or a sign.
    ok = second != std::string_view::npos && ParseCount(offsets.substr(0, second), &w.x) &&
         ParseCount(offsets.substr(second + 1), &w.y);
  }
  if (!ok) {
    *error = quoted + " is not WxH+X+Y (decimal numbers)";
    return false;
  }
  if (w.width == 0 || w.height == 0) {
    *error = quoted + " has no pixels";
    return false;
  }
  *window = w;
  return true;
}

bool ParseParameters(std::string_view text, std::vector<ParameterSetting>* settings,
                     std::string* error) {
  std::vector<ParameterSetting> parsed;
  // A trailing comma is accepted because nothing is left after it, but an empty item between two
  // commas fails for having no equals sign.
  while (!Trim(text).empty()) {
    const size_t comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t equals = item.find('=');
    ParameterSetting setting;
    setting.name = std::string(Trim(item.substr(0, equals)));
    if (equals == std::string_view::npos) {
      *error = "parameter \"" + std::string(item) + "\" has no =VALUE";
      return false;
    }
    if (!LookUpName(setting.name, &setting)) {
      *error = "unknown parameter \"" + setting.name +
               "\" (an id or a name of VarnelSDK.h such as pixel_clock, either after auto- for "
               "automatic control)";
      return false;
    }
    const std::string_view value = Trim(item.substr(equals + 1));
    if (!ParseValue(value, &setting.value)) {
      *error = "parameter " + setting.name + ": bad value \"" + std::string(value) + "\"";
      return false;
    }
    // Entries keep their written order, and a repeated name is kept as a second entry.
    parsed.push_back(std::move(setting));
  }
  *settings = std::move(parsed);
  return true;
}

}  // namespace varnelgst
