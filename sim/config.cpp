/*
 * Turns the text description of the cameras into CameraConfig values. ParseDescription cuts the
 * text at ';' into cameras and at ',' into items, and ApplyItem writes each key=value item into
 * the camera being built. Many keys end as numbered entries in `props`, so type() and variant()
 * look there and supply a default when nothing was given. Errors travel up as text, an empty
 * string meaning success; ParseDescription puts the camera number in front and empties the result,
 * so a caller gets all cameras or none.
 */
#include "config.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "qel_sim.h"
#include "usbio/qel_usbio.h"

namespace qelsim {
namespace {

// Picks the third argument of each list entry, so the accepted names follow the entry point list
// itself; the assertion below stops the build if the counts differ.
#define QELSIM_ENTRY_NAME(field, type, name) #name,
constexpr const char* kEntryNames[] = {QEL_USBIO_ENTRY_POINTS(QELSIM_ENTRY_NAME)};
#undef QELSIM_ENTRY_NAME
static_assert(std::size(kEntryNames) == qel::kEntryPointCount);

std::string_view Trim(std::string_view s) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Keeps empty parts: "a,,b" gives three, and an empty text gives one empty part. The parts are
// views into `s`, so its text must outlive them.
std::vector<std::string_view> Split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = s.find(separator, start);
    if (end == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, end - start));
    start = end + 1;
  }
}

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Frame rate: a decimal number with an optional fraction, or a hexadecimal
// integer.
bool ParseRate(std::string_view text, double* value) {
  // Whole numbers go through ParseNumber, which also takes a sign; "-5" therefore succeeds here
  // and is left to the caller's range check.
  int32_t whole = 0;
  if (ParseNumber(text, &whole)) {
    *value = static_cast<double>(whole);
    return true;
  }
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ip = text.substr(0, dot);
  std::string_view fp = text.substr(dot + 1);
  // Either side of the point may be empty, but not both: "25." and ".5" pass, "." does not. A sign
  // or a second point fails the digit test.
  if ((ip.empty() && fp.empty()) || fp.find_first_not_of("0123456789") != std::string_view::npos ||
      ip.find_first_not_of("0123456789") != std::string_view::npos || ip.size() > 9) {
    return false;
  }
  double v = 0.0;
  for (char c : ip) v = v * 10.0 + (c - '0');
  // For "12.25" the whole part gives 12, then 2 * 0.1 and 5 * 0.01 are added.
  double scale = 0.1;
  for (char c : fp) {
    v += (c - '0') * scale;
    scale /= 10.0;
  }
  *value = v;
  return true;
}

// Joins pieces of text (built by appending: GCC 12 warns falsely about
// operator+ of a literal and a temporary string).
std::string Cat(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view p : pieces) out.append(p);
  return out;
}

std::string Quote(std::string_view s) { return Cat({"\"", s, "\""}); }

// Applies one key=value item to a camera; returns an error text without the
// camera prefix, or an empty string.
std::string ApplyItem(std::string_view key, std::string_view value, CameraConfig* camera) {
  const auto number = [&](int32_t* out) -> std::string {
    if (!ParseNumber(value, out)) return Cat({"key ", Quote(key), ": bad number ", Quote(value)});
    return {};
  };
  const auto property = [&](int32_t prop) -> std::string {
    int32_t v = 0;
    std::string e = number(&v);
    // A bad number leaves `props` untouched. A repeated key overwrites, so the last one wins.
    if (e.empty()) camera->props[prop] = v;
    return e;
  };

  if (key == "type") return property(84);
  if (key == "variant") return property(119);
  if (key == "multiroi") return property(95);
  if (key == "together") return property(96);
  if (key == "fw") return property(80);
  if (key == "fpga") return property(50);
  if (key == "color16") return property(55);
  if (key == "bits") {
    int32_t v = 0;
    std::string e = number(&v);
    if (!e.empty()) return e;
    if (v != 8 && v != 16) return Cat({"key ", Quote(key), ": bad value ", Quote(value)});
    // Stored as a flag, not as the bit count: "bits=16" gives 1, the value MakePlanLocked tests
    // for wide samples.
    camera->props[120] = v == 16 ? 1 : 0;
    return {};
  }
  if (key == "fps") {
    double fps = 0.0;
    if (!ParseRate(value, &fps)) return Cat({"key ", Quote(key), ": bad number ", Quote(value)});
    if (!(fps > 0.0 && fps <= 100000.0)) return Cat({"key ", Quote(key), ": bad value ", Quote(value)});
    camera->fps = fps;
    return {};
  }
  if (key == "origin") {
    if (value != "image" && value != "sensor") {
      return Cat({"key ", Quote(key), ": bad value ", Quote(value)});
    }
    camera->sensorOrigin = value == "sensor";
    return {};
  }
  if (key == "name" || key == "serial") {
    if (value.size() > QEL_SIM_MAX_TEXT) {
      return Cat({"key ", Quote(key), ": longer than ", std::to_string(QEL_SIM_MAX_TEXT), " characters"});
    }
    (key == "name" ? camera->name : camera->serial) = std::string(value);
    return {};
  }
  // "p84=3" and "type=3" write the same entry, and the number may be hexadecimal ("p0x54"). A lone
  // "p" falls through to the unknown key error.
  if (key.size() > 1 && key[0] == 'p') {
    int32_t prop = 0;
    if (!ParseNumber(key.substr(1), &prop)) return Cat({"unknown key ", Quote(key)});
    return property(prop);
  }
  if (key.substr(0, 5) == "fail.") {
    // Stored under the canonical spelling, so "fail.GetReg.0x54" and "fail.GetReg.84" are one
    // entry.
    const auto canonical = CanonicalFailureKey(key.substr(5));
    if (!canonical) return Cat({"key ", Quote(key), ": unknown entry point"});
    int32_t code = 0;
    std::string e = number(&code);
    if (e.empty()) camera->failures[*canonical] = code;
    return e;
  }
  return Cat({"unknown key ", Quote(key)});
}

}  // namespace

int32_t CameraConfig::type() const {
  auto it = props.find(84);
  return it == props.end() ? 1 : it->second;
}

int32_t CameraConfig::variant() const {
  auto it = props.find(119);
  return it == props.end() ? 0 : it->second;
}

bool ParseNumber(std::string_view text, int32_t* value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  bool hex = false;
  // The length test needs a digit after the prefix; a bare "0x" stays decimal and fails at the
  // 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    hex = true;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    const int d = DigitValue(c, hex);
    if (d < 0) return false;
    v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    // Checked after each digit, so `v` stays within 32 bits and the next multiplication cannot
    // overflow 64.
    if (v > 0xFFFFFFFFull) return false;
  }
  // Negative numbers end at -2147483648, while unsigned ones reach 4294967295 and wrap:
  // "0xFFFFFFFF" is stored as -1.
  if (negative && v > 0x80000000ull) return false;
  // Negated as unsigned, because the magnitude 0x80000000 has no positive int32_t.
  const uint32_t bits = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v))
                                 : static_cast<uint32_t>(v);
  *value = static_cast<int32_t>(bits);
  return true;
}

std::optional<std::string> CanonicalFailureKey(std::string_view entry) {
  for (const char* name : kEntryNames) {
    if (entry == name) return std::string(entry);
  }
  for (const char* prefix : {"GetReg.", "SetReg."}) {
    const std::string_view p(prefix);
    int32_t prop = 0;
    // Rebuilding the key from the parsed number drops base, sign and leading zeros: "SetReg.0x10"
    // becomes "SetReg.16".
    if (entry.substr(0, p.size()) == p && ParseNumber(entry.substr(p.size()), &prop)) {
      return PropertyFailureKey(p[0] == 'S', prop);
    }
  }
  return std::nullopt;
}

std::string PropertyFailureKey(bool write, int32_t property) {
  return Cat({write ? "SetReg." : "GetReg.", std::to_string(property)});
}

bool ParseDescription(std::string_view text, std::vector<CameraConfig>* cameras,
                      std::string* error) {
  cameras->clear();
  // Blank text is valid and means no cameras, whereas ";" alone makes two cameras with default
  // settings.
  if (Trim(text).empty()) return true;
  const std::vector<std::string_view> descriptions = Split(text, ';');
  for (size_t index = 0; index < descriptions.size(); ++index) {
    const std::string prefix = Cat({"camera ", std::to_string(index), ": "});
    // Tested before the section is parsed, so the error names the first camera beyond the limit
    // even if its items are malformed too.
    if (index >= QEL_SIM_MAX_CAMERAS) {
      *error = Cat({prefix, "more than ", std::to_string(QEL_SIM_MAX_CAMERAS), " cameras"});
      cameras->clear();
      return false;
    }
    CameraConfig camera;
    for (std::string_view item : Split(descriptions[index], ',')) {
      item = Trim(item);
      if (item.empty()) continue;
      // Only the first '=' separates, so "name=a=b" sets the name "a=b". A value cannot contain
      // ',' or ';', which were split off earlier.
      const size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        *error = Cat({prefix, "key ", Quote(item), ": no value"});
        cameras->clear();
        return false;
      }
      const std::string e = ApplyItem(Trim(item.substr(0, eq)), Trim(item.substr(eq + 1)), &camera);
      if (!e.empty()) {
        *error = Cat({prefix, e});
        cameras->clear();
        return false;
      }
    }
    cameras->push_back(std::move(camera));
  }
  return true;
}

}  // namespace qelsim
