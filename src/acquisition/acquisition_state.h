// The acquisition part of a camera record: the application's callbacks, the
// start/stop flags, the frame hand-over from the library's delivery threads to
// the processing thread, and the frame format read at start.
//
// Threads: A = application (exports), D = the library's delivery threads,
// P = the camera's processing thread, R = a recording thread.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "VarnelSDK.h"
#include "acquisition/frame.h"
#include "platform/event.h"

namespace kit {

// The application's callback of a region with its context: always set and
// read as one pair, so that a function never meets another one's context.
struct ApplicationCallback {
  FrameCallback function = nullptr;
  void* context = nullptr;
};

class ApplicationCallbacks {
 public:
  void Set(int32_t roiIndex, ApplicationCallback callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[roiIndex] = callback;
  }
  ApplicationCallback Get(int32_t roiIndex) {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_[roiIndex];
  }

 private:
  std::mutex mutex_;
  std::array<ApplicationCallback, kFrameRegions> slots_{};
};

// A mode-1 callback counts as short when it returns within this time, about
// the cost of waking a sleeping thread; after kShortStreak short ones in a row
// the callback runs before the processing thread is woken.
constexpr std::chrono::nanoseconds kShortCallback{2000};
constexpr uint32_t kShortStreak = 32;

// The one reading of device property 55 (16-bit colour): with 1 the frames of
// a 16-bit model (property 120 = 1) hold three 16-bit samples a pixel; with
// any other value they do not, and its samples come as raw frames of one
// 16-bit sample a pixel.  The start registers raw frames, and every consumer
// takes a frame's format, by this rule.
constexpr bool HighBitDepthColour(int32_t property55) { return property55 == 1; }

struct AcquisitionState {
  // By region index.  A sets (SetCallback), D reads.
  ApplicationCallbacks callbacks;
  std::atomic<int32_t> callbackMode{1};  // A writes, D reads: 0 direct, 1 through processing

  std::atomic<bool> stopping{false};  // A writes first thing at every stop; D reads
  std::atomic<bool> started{false};   // A writes; every thread reads

  // Frame format, A writes at start (and parameter 105 any time), D and P read.
  std::atomic<int32_t> highBitDepth{0};       // device property 120
  std::atomic<int32_t> highBitDepthColor{0};  // device property 55
  std::atomic<int32_t> regionZeroOnly{0};     // device property 96
  std::atomic<int32_t> frameTagEnabled{0};    // camera parameter 105

  // The hand-over.  D publishes, P takes.  Apart from the lines above, which
  // D reads before the application's callback.
  alignas(64) FrameSlot frames;
  platform::Event frameArrived{platform::Event::Reset::kAuto};  // D sets, P waits
  // Frames P has finished with.  P stores the count after each frame and D
  // loads it, so that the library's later refill of a buffer is ordered after
  // the kit's reads of it whenever P keeps up with the library's ring.  D
  // loads it once the application's callback has returned.
  alignas(64) std::atomic<uint32_t> framesProcessed{0};
  // What D writes for every frame before the application's callback, on a
  // cache line of its own that P never touches: a delivery then meets none of
  // P's writes before the application has its frame.
  struct alignas(64) DeliveryNotes {
    std::atomic<int32_t> frameRoiIndex{0};  // D writes (any region number), A reads
    // Consecutive mode-1 application callbacks that returned within
    // kShortCallback, up to kShortStreak.  D reads and writes (a lost update
    // between two delivery threads only shortens the streak).
    std::atomic<uint32_t> shortCallbacks{0};
  } delivery;
  // P's loop runs while set.  A sets it before the thread starts and clears it
  // at stop; P and R read it.
  alignas(64) std::atomic<bool> processingRunning{false};

  // P's 8-bit copy of a 16-bit colour frame, made only for a frame that a
  // consumer of 8-bit pixels takes.  P writes and reads; A frees it at stop,
  // after P has ended.
  std::unique_ptr<uint8_t[]> convertedFrame;
  std::size_t convertedFrameSize = 0;
  // 16-bit colour frames P has reduced since the record was made.  P writes,
  // anyone reads (tests, benchmarks).
  std::atomic<uint64_t> framesReduced{0};
};

}  // namespace kit
