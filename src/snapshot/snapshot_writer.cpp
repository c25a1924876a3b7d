/*
 * Passes one job at a time through a slot guarded by mutex_: Hand fills it and wakes Run, which
 * copies the job out and works on it unlocked. End sets quit_ and joins; Run checks hasJob_ first,
 * so a job already handed is still done.
 */
#include "snapshot/snapshot_writer.h"

#include <system_error>

namespace kit {

bool SnapshotWriter::Hand(CameraDevice& device, const SnapshotJob& job, Work work) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) {
    // End leaves quit_ true; without this reset a restarted thread would end once its slot is
    // empty.
    quit_ = false;
    try {
      thread_ = std::thread(&SnapshotWriter::Run, this);
    } catch (const std::system_error&) {
      return false;
    }
  }
  device_ = &device;
  work_ = work;
  job_ = job;
  hasJob_ = true;
  busy_.store(true, std::memory_order_relaxed);
  lock.unlock();
  wake_.notify_one();
  return true;
}

void SnapshotWriter::End() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return;
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SnapshotWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return hasJob_ || quit_; });
    if (hasJob_) {
      const SnapshotJob job = job_;
      CameraDevice& device = *device_;
      const Work work = work_;
      hasJob_ = false;
      lock.unlock();
      work(device, job);
      busy_.store(false, std::memory_order_release);
      lock.lock();
      continue;  // a job handed meanwhile comes before the end
    }
    return;  // quit_ with nothing left to do
  }
}

}  // namespace kit
