// The recorder of one region channel (see recording.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/event.h"
#include "video/avi_file.h"

namespace kit {

class CameraDevice;

// The frames between the processing thread (the producer) and the recording
// thread (the consumer): a ring of kSlots frame buffers of one frame size, each
// holding a frame as the file stores it.  The producer fills the oldest free
// slot and publishes it; the consumer writes the oldest published slot and
// releases it, so that a frame is copied while the one before it is written.
// One producer and one consumer at a time; Reserve and Clear only while
// neither uses the ring.
class FrameRing {
 public:
  static constexpr int32_t kSlots = 3;

  // Makes kSlots buffers of `bytes` bytes, keeping the ones there when they
  // have that size already (a recording of the same frame size allocates
  // nothing); the ring is empty afterwards.  False, and no buffers, when
  // memory is short or bytes is below 1.
  bool Reserve(int32_t bytes);
  int32_t SlotBytes() const { return slotBytes_; }
  // Empties the ring (keeping its buffers).
  void Clear() {
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
  }

  // Producer: the slot to fill next, or null when every slot holds a frame not
  // yet written (or no buffers are reserved).
  uint8_t* FreeSlot() const;
  // Producer: the slot from FreeSlot holds its frame now.
  void Publish() { head_.store(Next(head_.load(std::memory_order_relaxed)), std::memory_order_release); }

  // Consumer: the oldest frame not yet written, or null when there is none.
  const uint8_t* Oldest() const;
  // Consumer: the frame from Oldest is done with; its slot is free again.
  void Release() { tail_.store(Next(tail_.load(std::memory_order_relaxed)), std::memory_order_release); }

  // Frames published and not yet released.
  int32_t Queued() const {
    return Distance(head_.load(std::memory_order_acquire), tail_.load(std::memory_order_acquire));
  }

 private:
  // Positions run modulo 2 x kSlots, so that a full ring (kSlots apart) and an
  // empty one (equal) differ however many frames pass.
  static constexpr int32_t kPositions = 2 * kSlots;
  static int32_t Next(int32_t position) { return (position + 1) % kPositions; }
  static int32_t Distance(int32_t head, int32_t tail) { return (head - tail + kPositions) % kPositions; }

  std::unique_ptr<uint8_t[]> slots_[kSlots];
  int32_t slotBytes_ = 0;
  std::atomic<int32_t> head_{0};  // position of the next frame to publish; the producer writes it
  std::atomic<int32_t> tail_{0};  // position of the next frame to release; the consumer writes it
};

// A channel's recorder.  Made by the channel's first recording and kept as long
// as the channel, so that the processing thread can always reach it safely;
// each recording gets a fresh file and thread, and reuses the frame ring while
// the frame size stays the same.
struct RecorderState {
  std::thread thread;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> threadDone{true};
  platform::Event started{platform::Event::Reset::kAuto};
  platform::Event frameQueued{platform::Event::Reset::kAuto};  // P sets it after a Publish
  // Held by the processing thread while it queues a frame, and by the
  // recording thread while it reserves the ring and when it ends the
  // recording: once `finished` is set no frame enters the ring.
  std::mutex queueMutex;
  FrameRing ring;
  std::unique_ptr<CAVIFile> file;
  bool finished = true;  // under queueMutex
  CameraDevice* device = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t frameBytes = 0;  // padded bottom-up frame as the file stores it

  // The frames of the current (or last) recording, zeroed when it starts.
  // offered: frames of the recording's size handed over while it ran; written:
  // frames the file holds; dropped: frames refused because every slot was
  // full, and queued frames the file could not take once a write failed or
  // the file was full.  When a recording has ended, offered == written +
  // dropped.
  std::atomic<uint64_t> framesOffered{0};
  std::atomic<uint64_t> framesWritten{0};
  std::atomic<uint64_t> framesDropped{0};
};

struct RoiChannel;

// The end of the channel's recording as its recording thread makes it: no
// frame is queued from here on, the queued ones are written (or counted as
// dropped after a failed write), and the file is finished; once only.
void FinishRecording(RoiChannel& channel);

}  // namespace kit
