// Events with the semantics of the Windows kernel objects the kit was designed
// around: manual-reset (stays set until reset) or auto-reset (one waiter takes
// it and it clears).  Portable C++, used on every platform.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

class Event {
 public:
  enum class Reset { kManual, kAuto };
  explicit Event(Reset reset) : autoReset_(reset == Reset::kAuto) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    if (autoReset_) {
      cv_.notify_one();
    } else {
      cv_.notify_all();
    }
  }

  void ResetEvent() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
  }

  // Waits until set; an auto-reset event is cleared by the wait that takes it.
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return signalled_; });
    if (autoReset_) signalled_ = false;
  }

  // Waits at most `milliseconds`; true when the event was taken.
  bool WaitFor(uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signalled_; }))
      return false;
    if (autoReset_) signalled_ = false;
    return true;
  }

  bool IsSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
  const bool autoReset_;
};

}  // namespace platform
