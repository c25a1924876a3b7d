// The hand-over from the kit's delivery thread to the element's streaming
// thread: each frame is copied once, inside the callback, into a buffer of the
// negotiated pool and queued; create() takes the queued buffers in order.
//
// The queue keeps the newest frames: when no pool buffer is free, the oldest
// queued frame gives up its buffer; when nothing is queued either, the new
// frame is dropped.  Drops and gaps in the kit's frame numbers are counted.
#pragma once

#include <gst/gst.h>
#include <gst/video/video.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "camera_session.h"
#include "frame_layout.h"

namespace varnelgst {

class FrameStream final : public FrameSink {
 public:
  static constexpr size_t kCapacity = 16;  // queued frames at most

  explicit FrameStream(GstElement* owner) : owner_(owner) {}
  ~FrameStream() { Clear(); }
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;

  // Format of the frames (set_caps).
  void Configure(Layout layout, const GstVideoInfo& info);
  // The pool the frames are copied into (decide_allocation); takes the ref.
  void SetPool(GstBufferPool* pool);
  // From now on frames are taken and stamped with the clock's time minus
  // baseTime (no clock: no timestamp).  limit > 0: frames are no longer taken
  // once that many were handed out in all (num-buffers).
  void Play(GstClock* clock, GstClockTime baseTime, int64_t limit);
  // Frames are no longer taken; queued ones are dropped (not counted).
  void Pause();
  // While set, Pop answers GST_FLOW_FLUSHING at once.
  void SetFlushing(bool flushing);
  // Waits for the next frame; GST_FLOW_FLUSHING when flushing.
  GstFlowReturn Pop(GstBuffer** buffer);
  // Back to the state after construction (stop): queue, pool, clock, counts.
  void Clear();

  struct Counts {
    uint64_t handedOut = 0;  // buffers Pop returned
    uint64_t dropped = 0;    // frames lost: no buffer, or a gap in the frame numbers
    GstClockTime lastDrop = GST_CLOCK_TIME_NONE;  // arrival of the last dropped frame
  };
  Counts counts();

  void OnFrame(const uint8_t* pixels, uint32_t frameNumber, int32_t width, int32_t height) override;

 private:
  GstBuffer* TakeOldestLocked();
  void DropLocked(uint64_t frames, GstClockTime when);

  GstElement* const owner_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::array<GstBuffer*, kCapacity> queue_{};
  size_t head_ = 0;
  size_t queued_ = 0;
  // Every Pause and Clear starts a new generation: a frame copied across one
  // is not queued.
  uint64_t generation_ = 0;
  bool accepting_ = false;
  bool flushing_ = false;
  bool discont_ = true;
  GstBufferPool* pool_ = nullptr;
  GstClock* clock_ = nullptr;
  GstClockTime baseTime_ = 0;
  int64_t limit_ = 0;
  Layout layout_ = Layout::kBgr8;
  GstVideoInfo info_{};
  uint32_t lastNumber_ = 0;
  Counts counts_;
};

}  // namespace varnelgst
