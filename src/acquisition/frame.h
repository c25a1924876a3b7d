// One frame as every consumer sees it: the delivery callback publishes it in
// one step and the processing thread hands the same record to the live view,
// the recorder and the snapshot writer.  Nothing downstream goes back to the
// camera record for a frame's facts.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace kit {

constexpr int kFrameRegions = 5;  // region indices 0-4 reach a consumer

struct FrameView {
  const uint8_t* buffer = nullptr;  // delivery kind 1: 3 samples a pixel
  const uint8_t* raw = nullptr;     // latest kind 0/2 buffer of the same region, or null
  const uint8_t* pixels = nullptr;  // 8-bit BGR to show and record (buffer, or its reduction)
  int32_t roiIndex = 0;             // 0-4
  int32_t width = 0;                // the region's image size when the frame arrived
  int32_t height = 0;
  bool highBitDepth = false;        // buffer or raw carries 16-bit samples
  bool highBitDepthColor = false;   // buffer holds three 16-bit samples a pixel
  bool valid = false;               // the frame word carried an image
  uint32_t sequence = 0;            // counts published frames, from 1

  // Bytes of `buffer` for this size: width x height x 3 samples.
  std::size_t BufferBytes() const {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3u *
           (highBitDepth && highBitDepthColor ? 2u : 1u);
  }
};

// The latest frame of each region of a camera.  Written by the library's
// delivery threads, read by the processing thread; a view is always taken
// whole.  The lock is held only to copy a few words, never during pixel work.
//
// Each region keeps its own latest frame, so that regions delivering at high
// rates in turn all reach the consumers: a frame replaces only an older frame
// of its own region.  Pending frames are taken oldest first.
class FrameSlot {
 public:
  // Delivery thread: a kind-0/2 buffer of a region (paired with the next
  // kind-1 frame of that region).
  void PublishRaw(int32_t roiIndex, const uint8_t* raw) {
    std::lock_guard<std::mutex> lock(mutex_);
    raw_[roiIndex] = raw;
  }
  // Delivery thread: the frame for the processing thread; its raw buffer and
  // sequence number are filled in here.  Returns the sequence number.
  uint32_t Publish(FrameView view) {
    std::lock_guard<std::mutex> lock(mutex_);
    view.raw = raw_[view.roiIndex];
    view.sequence = ++sequence_;
    latest_[view.roiIndex] = view;
    newest_ = view.roiIndex;
    pending_[view.roiIndex] = true;
    return view.sequence;
  }
  // The sequence number the next frame published gets.
  uint32_t NextSequence() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sequence_ + 1;
  }
  // Processing thread: the oldest frame not yet taken, of whichever region;
  // when every frame was taken before, the newest frame of all again (the last
  // frame is processed again after a quiet spell).  False when no frame has
  // arrived since the slot was cleared.
  bool Take(FrameView* view) {
    std::lock_guard<std::mutex> lock(mutex_);
    poked_ = false;
    int32_t region = -1;
    for (int32_t r = 0; r < kFrameRegions; ++r) {
      // Older by the sequence numbers' difference, so that their wrap is harmless.
      if (pending_[r] && (region < 0 || static_cast<int32_t>(latest_[r].sequence -
                                                               latest_[region].sequence) < 0)) {
        region = r;
      }
    }
    if (region < 0) region = newest_;
    pending_[region] = false;
    if (latest_[region].buffer == nullptr) return false;
    *view = latest_[region];
    return true;
  }
  bool Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (poked_) return true;
    for (const bool pending : pending_) {
      if (pending) return true;
    }
    return false;
  }
  // Raises the pending flag without a frame (wakes a waiting thread).
  void Poke() {
    std::lock_guard<std::mutex> lock(mutex_);
    poked_ = true;
  }
  // Forgets every buffer: after a stop nothing may point into the library's ring.
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    latest_.fill(FrameView{});
    raw_.fill(nullptr);
    pending_.fill(false);
  }

 private:
  std::mutex mutex_;
  std::array<FrameView, kFrameRegions> latest_{};
  std::array<const uint8_t*, kFrameRegions> raw_{};
  std::array<bool, kFrameRegions> pending_{};
  int32_t newest_ = 0;  // region of the newest frame
  uint32_t sequence_ = 0;
  bool poked_ = false;
};

}  // namespace kit
