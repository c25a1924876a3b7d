// The virtual camera library as a whole: the configured cameras, the
// configuration in force, failures of the entry points without a camera and
// the call log.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "call_log.h"
#include "camera.h"

namespace qelsim {

class Library {
 public:
  static Library& Instance();
  // At the process end on Windows the cameras are left as they are
  // (process_end.h); otherwise they are stopped and destroyed.
  ~Library();

  CallLog& log() { return log_; }

  // QEL_USBIO_API_Init: re-reads the configuration while no camera is open;
  // the number of cameras, -1 for a malformed description, or a configured
  // failure code.
  int32_t Init();

  // qel_sim_configure; `description` null returns to QEL_SIM_CAMERAS.
  int Configure(const char* description);

  // The camera at `index`, null when the configuration has none there.
  std::shared_ptr<Camera> Find(int64_t index);

  // Failure of Init or GetApiVersion.
  std::optional<int32_t> LibraryFailure(const std::string& key);

  // qel_sim_fail / qel_sim_unfail: `code` nullopt removes the failure.
  int SetFailure(int camera, const std::string& entry, std::optional<int32_t> code);
  // qel_sim_fail_once: the nth call of the entry point from now fails once.
  int SetFailureOnce(int camera, const std::string& entry, int32_t code, int nth);

 private:
  // Where the description comes from and its text.
  struct Source {
    bool fromEnvironment = true;
    bool unset = true;  // environment variable absent: one default camera
    std::string text;
    bool operator==(const Source& o) const {
      return fromEnvironment == o.fromEnvironment && unset == o.unset && text == o.text;
    }
  };

  Library() = default;
  Source CurrentSourceLocked() const;
  bool AnyOpenLocked();
  // Builds the cameras from `source` unless it is the one in force (and
  // valid) and `force` is false.  Replaced cameras go to `retired`, to be
  // destroyed once the lock is released.
  void ApplyLocked(const Source& source, bool force,
                   std::vector<std::shared_ptr<Camera>>* retired);
  void EnsureLoadedLocked(std::vector<std::shared_ptr<Camera>>* retired);

  CallLog log_;  // first member: destroyed last
  std::mutex mutex_;
  std::vector<std::shared_ptr<Camera>> cameras_;
  std::map<std::string, int32_t> libraryFailures_;
  bool loaded_ = false;
  bool valid_ = false;
  Source applied_;
  std::optional<std::string> override_;
};

}  // namespace qelsim
