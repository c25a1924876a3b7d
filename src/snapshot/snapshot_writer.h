// The camera's snapshot writer thread: the processing thread copies the frame
// of a claimed request and hands the file's writing to this thread, so that
// drawing and recording go on while the file is encoded and written.
//
// One job at a time: the processing thread hands a job only while Busy() is
// false, and the writer reads the frame copy until it clears Busy() (with
// release order, so that the next copy into the buffer comes after the
// writer's reads).  The thread is started with the first job and ended by the
// application's thread after the processing thread has ended (End), and by
// the destructor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "util/text_buffer.h"

namespace kit {

class CameraDevice;

// What the writer needs besides the frame copy (SnapshotState::buffer).
struct SnapshotJob {
  char fileName[kTextBufferSize] = {};
  uint64_t ticket = 0;
  int32_t format = 0;  // the request's writer, as snapshot_request.cpp numbers them
  int32_t width = 0;
  int32_t height = 0;
  bool highBitDepth = false;
  bool highBitDepthColor = false;
};

class SnapshotWriter {
 public:
  using Work = void (*)(CameraDevice& device, const SnapshotJob& job);

  SnapshotWriter() = default;
  ~SnapshotWriter() { End(); }
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;

  // Processing thread: a job is under way (the frame copy is the writer's).
  bool Busy() const { return busy_.load(std::memory_order_acquire); }
  // Processing thread, while not Busy(): runs work(device, job) on the writer
  // thread, starting it when none runs.  False when no thread can be started
  // (nothing is then under way; the caller does the work itself).
  bool Hand(CameraDevice& device, const SnapshotJob& job, Work work);
  // Application thread, with no processing thread running: lets a job under
  // way finish, then ends the thread.  Nothing when none runs.
  void End();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  CameraDevice* device_ = nullptr;
  Work work_ = nullptr;
  SnapshotJob job_;
  bool hasJob_ = false;
  bool quit_ = false;
  std::atomic<bool> busy_{false};
};

}  // namespace kit
