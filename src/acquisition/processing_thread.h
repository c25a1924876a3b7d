// The processing thread of a started camera: takes the latest frame as soon as
// it arrives (and the last one again after 201 ms without a frame), reduces
// 16-bit colour frames to 8 bits when a consumer takes 8-bit pixels, and hands
// the frame record to the live view, the recorder and a pending snapshot (whose
// file the snapshot writer thread writes).
#pragma once

#include <cstdint>
#include <thread>

#include "platform/event.h"

namespace kit {

class CameraDevice;

// How the thread waits for a frame: an event wait (default), or the 1 ms
// polling the interface was first built with (kept for comparison in the
// benchmarks).  The limits are the same in both.
enum class FrameWait { kEvent, kPolling };
void SetFrameWait(FrameWait wait);

// Milliseconds without a frame after which the last frame is processed again.
constexpr uint32_t kReprocessAfterMs = 201;

// The thread itself; owned by the camera record, ended when the record goes.
class ProcessingThread {
 public:
  explicit ProcessingThread(CameraDevice& device) : device_(device) {}
  ~ProcessingThread() { Stop(); }
  ProcessingThread(const ProcessingThread&) = delete;
  ProcessingThread& operator=(const ProcessingThread&) = delete;

  // 0, or 1 when the thread cannot be created.  The running flag is set before
  // the thread starts, so a stop that comes first still ends it.
  int32_t Start();
  // Ends the thread and waits for it, and for a snapshot file it handed on;
  // nothing when none runs.  Never from the thread itself.  Application thread.
  void Stop();
  bool Joinable() const { return thread_.joinable(); }

 private:
  void Run();

  CameraDevice& device_;
  std::thread thread_;
  platform::Event done_{platform::Event::Reset::kAuto};
};

// The camera's thread (the names the start and stop sequences use).
int32_t StartProcessingThread(CameraDevice& device);
void StopProcessingThread(CameraDevice& device);

}  // namespace kit
