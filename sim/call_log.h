// The call log: one line per entry-point call, kept in memory and appended to
// the file named by QEL_SIM_LOG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>

namespace qelsim {

// Value of CallLog::Add's camera for entry points without a camera index.
constexpr int64_t kNoCameraIndex = INT64_MIN;

class CallLog {
 public:
  static constexpr size_t kMaxLines = 100000;

  ~CallLog();

  // Follows QEL_SIM_LOG: opens (appending) the file it names, or closes the
  // one in use when it is unset or names another file.
  void UseFileFromEnvironment();

  // "Name camera inputs... -> result"; camera kNoCameraIndex leaves the index
  // out (Init, GetApiVersion).
  void Add(const char* name, int64_t camera, std::initializer_list<int64_t> inputs, int32_t result);

  size_t Count();
  std::string Text();
  bool Line(size_t index, std::string* line);
  void Clear();

 private:
  std::mutex mutex_;
  std::deque<std::string> lines_;
  std::string path_;
  std::FILE* file_ = nullptr;
};

}  // namespace qelsim
