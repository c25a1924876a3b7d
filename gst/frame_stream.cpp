/*
 * Passes camera frames from a callback thread to a consumer through a ring of buffers guarded by
 * one mutex. OnFrame takes a snapshot of the settings under the lock, copies the pixels without
 * it, then locks again to queue the buffer; Pop waits on the condition variable and hands out the
 * oldest. Because Pause, Clear or the last allowed Pop can run during the copy, each raises the
 * generation, and OnFrame discards a frame whose generation is out of date. Configure, SetPool and
 * Play must all have run before frames are queued.
 */
#include "frame_stream.h"

#include <vector>

namespace varnelgst {

void FrameStream::Configure(Layout layout, const GstVideoInfo& info) {
  std::lock_guard<std::mutex> lock(mutex_);
  layout_ = layout;
  info_ = info;
}

void FrameStream::SetPool(GstBufferPool* pool) {
  GstBufferPool* previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = pool_;
    pool_ = pool;
  }
  // Unreferenced after the lock is released, so that freeing the old pool never runs under the
  // mutex the callback needs.
  if (previous != nullptr) gst_object_unref(previous);
}

void FrameStream::Play(GstClock* clock, GstClockTime baseTime, int64_t limit) {
  GstClock* previous = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    previous = clock_;
    clock_ = clock;
    baseTime_ = baseTime;
    limit_ = limit;
    // The count of buffers handed out survives Pause, so the limit spans pauses: with limit 5 and
    // 5 already handed out, Play leaves the stream closed.
    accepting_ = limit_ <= 0 || counts_.handedOut < static_cast<uint64_t>(limit_);
  }
  if (previous != nullptr) gst_object_unref(previous);
}

void FrameStream::Pause() {
  std::vector<GstBuffer*> stale;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    accepting_ = false;
    ++generation_;
    while (queued_ > 0) stale.push_back(TakeOldestLocked());
    // The next queued frame is marked as a discontinuity, because those dropped here leave a hole.
    discont_ = true;
  }
  for (GstBuffer* buffer : stale) gst_buffer_unref(buffer);
}

void FrameStream::SetFlushing(bool flushing) {
  std::lock_guard<std::mutex> lock(mutex_);
  flushing_ = flushing;
  ready_.notify_all();
}

GstFlowReturn FrameStream::Pop(GstBuffer** buffer) {
  std::vector<GstBuffer*> rest;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    // Flushing is tested first after waking, so it wins even when buffers are queued; they stay in
    // the queue.
    ready_.wait(lock, [this] { return flushing_ || queued_ > 0; });
    if (flushing_) return GST_FLOW_FLUSHING;
    *buffer = TakeOldestLocked();
    ++counts_.handedOut;
    if (limit_ > 0 && counts_.handedOut >= static_cast<uint64_t>(limit_)) {
      // The last buffer of num-buffers: nothing more is taken.
      accepting_ = false;
      ++generation_;
      while (queued_ > 0) rest.push_back(TakeOldestLocked());
    }
  }
  for (GstBuffer* b : rest) gst_buffer_unref(b);
  return GST_FLOW_OK;
}

void FrameStream::Clear() {
  std::vector<GstBuffer*> stale;
  GstBufferPool* pool = nullptr;
  GstClock* clock = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    accepting_ = false;
    ++generation_;
    while (queued_ > 0) stale.push_back(TakeOldestLocked());
    pool = pool_;
    clock = clock_;
    pool_ = nullptr;
    clock_ = nullptr;
    discont_ = true;
    // Zero means no previous number, so the first frame after Clear cannot count as a gap.
    lastNumber_ = 0;
    limit_ = 0;
    counts_ = Counts{};
  }
  for (GstBuffer* buffer : stale) gst_buffer_unref(buffer);
  if (pool != nullptr) gst_object_unref(pool);
  if (clock != nullptr) gst_object_unref(clock);
}

FrameStream::Counts FrameStream::counts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

// The caller holds the mutex and has checked that queued_ is above 0; the queue's reference passes
// to the caller.
GstBuffer* FrameStream::TakeOldestLocked() {
  GstBuffer* buffer = queue_[head_];
  queue_[head_] = nullptr;
  head_ = (head_ + 1) % kCapacity;
  --queued_;
  return buffer;
}

void FrameStream::DropLocked(uint64_t frames, GstClockTime when) {
  if (frames == 0) return;
  counts_.dropped += frames;
  // Losses of unknown time, such as numbering gaps, leave lastDrop as it was.
  if (GST_CLOCK_TIME_IS_VALID(when)) counts_.lastDrop = when;
  discont_ = true;
}

void FrameStream::OnFrame(const uint8_t* pixels, uint32_t frameNumber, int32_t width,
                          int32_t height) {
  GstBufferPool* pool = nullptr;
  GstClock* clock = nullptr;
  GstClockTime baseTime = 0;
  uint64_t generation = 0;
  Layout layout;
  GstVideoInfo info;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Frames the kit numbered but never delivered (numbers restart at 1).
    const uint64_t gap =
        lastNumber_ != 0 && frameNumber > lastNumber_ + 1 ? frameNumber - lastNumber_ - 1 : 0;
    // Updated even while frames are refused, so those passing during a pause are not counted as
    // lost later. From 7 to 10 the gap is 2; from 10 back to 1 it is 0.
    lastNumber_ = frameNumber;
    if (!accepting_ || pool_ == nullptr) return;
    DropLocked(gap, GST_CLOCK_TIME_NONE);
    if (width != GST_VIDEO_INFO_WIDTH(&info_) || height != GST_VIDEO_INFO_HEIGHT(&info_)) {
      // Never read a frame by another size than its own.
      GST_WARNING_OBJECT(owner_, "a %dx%d frame does not fit the caps", width, height);
      DropLocked(1, GST_CLOCK_TIME_NONE);
      return;
    }
    // Own references keep the pool and clock alive once the lock is released, even if SetPool or
    // Clear replaces them meanwhile.
    pool = GST_BUFFER_POOL(gst_object_ref(pool_));
    if (clock_ != nullptr) clock = GST_CLOCK(gst_object_ref(clock_));
    baseTime = baseTime_;
    generation = generation_;
    layout = layout_;
    info = info_;
  }
  GstClockTime arrival = GST_CLOCK_TIME_NONE;
  if (clock != nullptr) {
    const GstClockTime now = gst_clock_get_time(clock);
    // Clamped at 0, as the unsigned subtraction would wrap if the clock were still before
    // baseTime.
    arrival = now > baseTime ? now - baseTime : 0;
    gst_object_unref(clock);
  }

  GstBuffer* buffer = nullptr;
  GstBufferPoolAcquireParams params{};
  // Without this flag the acquire could block the kit's delivery thread until a buffer came back.
  params.flags = GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT;
  const GstFlowReturn acquired = gst_buffer_pool_acquire_buffer(pool, &buffer, &params);
  gst_object_unref(pool);
  if (acquired != GST_FLOW_OK) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_) return;
    // One frame is lost either way: this one when the queue is empty, otherwise the oldest, whose
    // buffer is reused.
    DropLocked(1, arrival);
    if (queued_ == 0) return;
    buffer = TakeOldestLocked();  // the oldest frame is lost instead of this one
  }

  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_WRITE)) {
    GST_WARNING_OBJECT(owner_, "a pool buffer cannot be mapped");
    gst_buffer_unref(buffer);
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation == generation_) DropLocked(1, arrival);
    return;
  }
  CopyFrame(layout, pixels, GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame),
            static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
            GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
  gst_video_frame_unmap(&frame);

  GST_BUFFER_PTS(buffer) = arrival;
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_OFFSET(buffer) = frameNumber;
  GST_BUFFER_OFFSET_END(buffer) = GST_BUFFER_OFFSET_NONE;
  // A reused buffer may still carry the flag from its earlier frame; it is set again below only if
  // due.
  GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DISCONT);

  GstBuffer* unused = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation != generation_ || !accepting_) {
      unused = buffer;
    } else {
      if (queued_ == kCapacity) {
        unused = TakeOldestLocked();
        DropLocked(1, arrival);
      }
      if (discont_) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
      discont_ = false;
      queue_[(head_ + queued_) % kCapacity] = buffer;
      ++queued_;
      ready_.notify_one();
    }
  }
  if (unused != nullptr) gst_buffer_unref(unused);
}

}  // namespace varnelgst
