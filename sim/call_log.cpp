/*
 * Builds one text line per logged call, holds it in a bounded deque and, while a file is open,
 * writes it there too. A single mutex guards the deque, the path and the file handle, so memory
 * and file receive the lines in the same order. Only calls added after UseFileFromEnvironment has
 * opened a file reach that file.
 */
#include "call_log.h"

#include <cstdlib>

namespace qelsim {

CallLog::~CallLog() {
  if (file_ != nullptr) std::fclose(file_);
}

void CallLog::UseFileFromEnvironment() {
  const char* env = std::getenv("QEL_SIM_LOG");
  const std::string path = env != nullptr ? env : "";
  std::lock_guard<std::mutex> lock(mutex_);
  // An unchanged path returns early only while its file is open, so a path that failed to open is
  // tried again on the next call.
  if (path == path_ && (file_ != nullptr || path.empty())) return;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  path_ = path;
  if (path.empty()) return;
  file_ = std::fopen(path.c_str(), "ab");  // binary: lines end in '\n' on every system
  if (file_ == nullptr) {
    std::fprintf(stderr, "QEL_USB_CMO: QEL_SIM_LOG: cannot open \"%s\" for appending\n",
                 path.c_str());
  }
}

void CallLog::Add(const char* name, int64_t camera, std::initializer_list<int64_t> inputs,
                  int32_t result) {
  // Name "Open", camera 0, no inputs and result 0 give "Open 0 -> 0".
  std::string line = name;
  if (camera != kNoCameraIndex) {
    line += ' ';
    line += std::to_string(camera);
  }
  for (int64_t v : inputs) {
    line += ' ';
    line += std::to_string(v);
  }
  line += " -> ";
  line += std::to_string(result);

  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ != nullptr) {
    std::fputs(line.c_str(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
  }
  // Once full, the oldest line goes, which shifts every index that Line accepts down by one.
  if (lines_.size() == kMaxLines) lines_.pop_front();
  lines_.push_back(std::move(line));
}

size_t CallLog::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_.size();
}

std::string CallLog::Text() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string text;
  for (const std::string& l : lines_) {
    text += l;
    text += '\n';
  }
  return text;
}

bool CallLog::Line(size_t index, std::string* line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= lines_.size()) return false;
  *line = lines_[index];
  return true;
}

void CallLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace qelsim
