// JSON text for the --json output of the varnel commands: objects and arrays
// written in order, keys and strings escaped.  One line per document.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tool {

// Builds a JSON document by appending to one string, with no tree behind it. Each call writes its
// separator and key through Key, while a stack of closing brackets lets End close the innermost
// container. Calls return the object for chaining, and each Object or Array needs its End before
// Print.
class Json {
 public:
  Json& Object(const char* key = nullptr) { return Open(key, '{'); }
  Json& Array(const char* key = nullptr) { return Open(key, '['); }
  // Needs an open container. The closed one is itself an element of its parent, so first_ turns
  // false and the next entry gets a comma.
  Json& End() {
    text_ += closers_.back();
    closers_.pop_back();
    first_ = false;
    return *this;
  }
  Json& Field(const char* key, const std::string& value) {
    Key(key);
    Quote(value);
    return *this;
  }
  // Without this overload a string literal would convert to bool and print true.
  Json& Field(const char* key, const char* value) { return Field(key, std::string(value)); }
  Json& Field(const char* key, long long value) {
    Key(key);
    text_ += std::to_string(value);
    return *this;
  }
  Json& Field(const char* key, int value) { return Field(key, static_cast<long long>(value)); }
  Json& Field(const char* key, uint32_t value) { return Field(key, static_cast<long long>(value)); }
  Json& Field(const char* key, bool value) {
    Key(key);
    text_ += value ? "true" : "false";
    return *this;
  }
  Json& Field(const char* key, double value) {
    Key(key);
    char number[32];
    // Keeps six significant digits, so 29.97003 becomes 29.97; the value must be finite, as JSON
    // has no infinity.
    std::snprintf(number, sizeof number, "%.6g", value);
    text_ += number;
    return *this;
  }
  Json& Null(const char* key) {
    Key(key);
    text_ += "null";
    return *this;
  }
  // Prints the document and a line end on standard output.
  void Print() const { std::printf("%s\n", text_.c_str()); }

 private:
  Json& Open(const char* key, char bracket) {
    Key(key);
    text_ += bracket;
    closers_.push_back(bracket == '{' ? '}' : ']');
    first_ = true;
    return *this;
  }
  void Key(const char* key) {
    if (!first_) text_ += ',';
    first_ = false;
    if (key != nullptr) {
      Quote(key);
      text_ += ':';
    }
  }
  void Quote(const std::string& value) {
    text_ += '"';
    // Unsigned, so UTF-8 bytes above 0x7f are not negative and pass unescaped.
    for (unsigned char c : value) {
      if (c == '"' || c == '\\') {
        text_ += '\\';
        text_ += static_cast<char>(c);
      } else if (c < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        text_ += escaped;
      } else {
        text_ += static_cast<char>(c);
      }
    }
    text_ += '"';
  }

  std::string text_;
  std::vector<char> closers_;
  bool first_ = true;
};

}  // namespace tool
