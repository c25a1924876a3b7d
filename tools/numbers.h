// Numbers on the varnel command line, read strictly: the whole text is the
// number, or it is refused.
#pragma once

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace tool {

// A whole number: decimal, or hexadecimal after 0x (never octal: "010" is
// ten); an optional sign; nothing else around it.  False for anything else,
// or beyond 64 bits.
inline bool ParseInt(const std::string& text, long long* value) {
  std::size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  int base = 10;
  if (text.size() > at + 1 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    base = 16;
    at += 2;
  }
  if (at >= text.size()) return false;
  unsigned long long magnitude = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    if (magnitude > (static_cast<unsigned long long>(LLONG_MAX) + 1 - digit) / base) return false;
    magnitude = magnitude * base + digit;
  }
  if (!negative && magnitude > static_cast<unsigned long long>(LLONG_MAX)) return false;
  *value = negative ? static_cast<long long>(0ull - magnitude) : static_cast<long long>(magnitude);
  return true;
}

// A finite decimal number ("1.5", "2e3"); strtod alone would also read "inf",
// "nan", hexadecimal fractions and leading blanks.
inline bool ParseDecimal(const std::string& text, double* value) {
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(text.c_str(), &end);
  if (end == nullptr || *end != '\0' || errno != 0 || !std::isfinite(parsed)) return false;
  *value = parsed;
  return true;
}

// Seconds above 0: a decimal fraction of at most a year when `whole` is false,
// else a whole number of at most 2^31 - 1 seconds.
inline bool ParseSeconds(const std::string& text, bool whole, double* seconds) {
  if (whole) {
    long long value = 0;
    if (!ParseInt(text, &value) || value < 1 || value > INT32_MAX) return false;
    *seconds = static_cast<double>(value);
    return true;
  }
  double value = 0;
  if (!ParseDecimal(text, &value) || value <= 0 || value > 366.0 * 24 * 3600) return false;
  *seconds = value;
  return true;
}

// A 32-bit value, signed or unsigned ("-1" and "0xFFFFFFFF" are the same).
inline bool ParseValue32(const std::string& text, int32_t* value) {
  long long parsed = 0;
  if (!ParseInt(text, &parsed) || parsed < INT32_MIN || parsed > static_cast<long long>(UINT32_MAX)) {
    return false;
  }
  *value = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(parsed)));
  return true;
}

}  // namespace tool
