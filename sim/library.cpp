/*
 * Keeps the one process-wide set of simulated cameras and rebuilds it from a text description.
 * Init and Configure pick the current source and hand it to ApplyLocked, while lookups and failure
 * setters load a configuration only if none was loaded before. Functions ending in Locked expect
 * the caller to hold the mutex. Callers declare the retired vector before the lock guard, so
 * replaced cameras are released after the mutex.
 */
#include "library.h"

#include <cstdio>
#include <cstdlib>

#include "config.h"
#include "process_end.h"
#include "qel_sim.h"

namespace qelsim {

Library& Library::Instance() {
  static Library library;
  return library;
}

Library::~Library() {
  // The heap vector is never freed, so the moved pointers keep their reference counts and no
  // Camera destructor runs from here.
  if (ProcessEnding()) new std::vector<std::shared_ptr<Camera>>(std::move(cameras_));
}

Library::Source Library::CurrentSourceLocked() const {
  Source s;
  // An override wins over the environment, which is then not read at all.
  if (override_) {
    s.fromEnvironment = false;
    s.unset = false;
    s.text = *override_;
    return s;
  }
  const char* env = std::getenv("QEL_SIM_CAMERAS");
  s.unset = env == nullptr;
  // A std::string must not be built from a null pointer; unset keeps an absent variable distinct
  // from an empty one.
  s.text = env != nullptr ? env : "";
  return s;
}

bool Library::AnyOpenLocked() {
  for (const auto& c : cameras_) {
    if (c->IsOpen()) return true;
  }
  return false;
}

void Library::ApplyLocked(const Source& source, bool force,
                          std::vector<std::shared_ptr<Camera>>* retired) {
  // A source that failed to parse is tried again even when unchanged, because valid_ is false.
  if (!force && loaded_ && valid_ && source == applied_) return;
  // All cameras retire or none does: if camera 2 refuses, 0 and 1 are restored and the
  // configuration fields stay untouched.
  for (size_t i = 0; i < cameras_.size(); ++i) {
    if (!cameras_[i]->Retire()) {
      // Opened meanwhile by another thread: keep the cameras in force.
      for (size_t j = 0; j < i; ++j) cameras_[j]->Unretire();
      return;
    }
  }
  std::vector<CameraConfig> configs;
  std::string error;
  bool ok = true;
  if (source.unset) {
    configs.emplace_back();
  } else {
    ok = ParseDescription(source.text, &configs, &error);
  }
  for (auto& c : cameras_) retired->push_back(std::move(c));
  cameras_.clear();
  libraryFailures_.clear();
  // Set even when parsing failed, so EnsureLoadedLocked does not parse again; until a rebuild
  // succeeds there are no cameras and Find returns null.
  loaded_ = true;
  valid_ = ok;
  applied_ = source;
  if (!ok) {
    std::fprintf(stderr, "QEL_USB_CMO: %s: %s\n",
                 source.fromEnvironment ? "QEL_SIM_CAMERAS" : "qel_sim_configure", error.c_str());
    return;
  }
  for (size_t i = 0; i < configs.size(); ++i) {
    for (const char* entry : {"Init", "GetApiVersion"}) {
      auto it = configs[i].failures.find(entry);
      // These two entries apply to the whole library, so a later camera's code replaces an earlier
      // one's.
      if (it != configs[i].failures.end()) libraryFailures_[entry] = it->second;
    }
    cameras_.push_back(std::make_shared<Camera>(static_cast<int>(i), configs[i]));
  }
}

void Library::EnsureLoadedLocked(std::vector<std::shared_ptr<Camera>>* retired) {
  if (loaded_) return;
  log_.UseFileFromEnvironment();
  ApplyLocked(CurrentSourceLocked(), false, retired);
}

int32_t Library::Init() {
  std::vector<std::shared_ptr<Camera>> retired;  // destroyed after the lock is released
  std::lock_guard<std::mutex> lock(mutex_);
  // Checked before the configuration is re-read, so this failure lasts until SetFailure removes it
  // or Configure rebuilds.
  if (auto it = libraryFailures_.find("Init"); it != libraryFailures_.end()) return it->second;
  // A process keeps its cameras while one is open; a frame callback never
  // rebuilds the camera it is called from.
  if (!InFrameDelivery() && !AnyOpenLocked()) {
    log_.UseFileFromEnvironment();
    ApplyLocked(CurrentSourceLocked(), false, &retired);
  } else {
    EnsureLoadedLocked(&retired);
  }
  if (!valid_) return -1;
  // The load above may have replaced the failure map, so it is looked up again.
  if (auto it = libraryFailures_.find("Init"); it != libraryFailures_.end()) return it->second;
  return static_cast<int32_t>(cameras_.size());
}

int Library::Configure(const char* description) {
  if (InFrameDelivery()) return -1;
  std::vector<std::shared_ptr<Camera>> retired;
  std::lock_guard<std::mutex> lock(mutex_);
  if (AnyOpenLocked()) return -1;
  if (description != nullptr) {
    override_ = std::string(description);
  } else {
    override_.reset();
  }
  // Forced, so even an unchanged description gives new cameras and drops library failures set at
  // run time.
  ApplyLocked(CurrentSourceLocked(), true, &retired);
  // ApplyLocked reports no result; when a camera refuses to retire, applied_ still holds the
  // earlier source and a differing one shows here.
  if (!loaded_ || applied_ != CurrentSourceLocked()) return -1;  // a camera was opened meanwhile
  return valid_ ? 0 : -1;
}

std::shared_ptr<Camera> Library::Find(int64_t index) {
  std::vector<std::shared_ptr<Camera>> retired;
  std::lock_guard<std::mutex> lock(mutex_);
  EnsureLoadedLocked(&retired);
  // Compared in 64 bits before the cast, so a large index cannot wrap into range.
  if (index < 0 || index >= static_cast<int64_t>(cameras_.size())) return nullptr;
  return cameras_[static_cast<size_t>(index)];
}

std::optional<int32_t> Library::LibraryFailure(const std::string& key) {
  std::vector<std::shared_ptr<Camera>> retired;
  std::lock_guard<std::mutex> lock(mutex_);
  EnsureLoadedLocked(&retired);
  // The key is looked up as given, without CanonicalFailureKey, so it must already be in canonical
  // form.
  auto it = libraryFailures_.find(key);
  if (it == libraryFailures_.end()) return std::nullopt;
  return it->second;
}

int Library::SetFailureOnce(int camera, const std::string& entry, int32_t code, int nth) {
  const auto key = CanonicalFailureKey(entry);
  // Library-wide entries are refused because their map stores just a code, with no call countdown.
  if (!key || nth < 1 || *key == "Init" || *key == "GetApiVersion") return -1;
  std::vector<std::shared_ptr<Camera>> retired;
  std::lock_guard<std::mutex> lock(mutex_);
  EnsureLoadedLocked(&retired);
  // -1 addresses all cameras and is accepted even when there are none.
  if (camera < -1 || camera >= static_cast<int>(cameras_.size())) return -1;
  for (size_t i = 0; i < cameras_.size(); ++i) {
    if (camera == -1 || static_cast<size_t>(camera) == i) cameras_[i]->SetFailureOnce(*key, code, nth);
  }
  return 0;
}

int Library::SetFailure(int camera, const std::string& entry, std::optional<int32_t> code) {
  const auto key = CanonicalFailureKey(entry);
  if (!key) return -1;
  std::vector<std::shared_ptr<Camera>> retired;
  std::lock_guard<std::mutex> lock(mutex_);
  EnsureLoadedLocked(&retired);
  // Handled before the range check, since the camera number plays no part for these entries.
  if (*key == "Init" || *key == "GetApiVersion") {
    if (code) {
      libraryFailures_[*key] = *code;
    } else {
      libraryFailures_.erase(*key);
    }
    return 0;
  }
  if (camera < -1 || camera >= static_cast<int>(cameras_.size())) return -1;
  for (size_t i = 0; i < cameras_.size(); ++i) {
    if (camera != -1 && static_cast<size_t>(camera) != i) continue;
    if (code) {
      cameras_[i]->SetFailure(*key, *code);
    } else {
      cameras_[i]->ClearFailure(*key);
    }
  }
  return 0;
}

}  // namespace qelsim
