// The processing thread of a started camera: takes the latest frame as soon as
// it arrives (and the last one again after 201 ms without a frame), reduces
// 16-bit colour frames to 8 bits, and hands the result to the live view, the
// recorder and a pending snapshot.
#pragma once

#include <cstdint>

namespace kit {

class CameraDevice;

// How the thread waits for a frame: an event wait (default), or the 1 ms
// polling the interface was first built with (kept for comparison in the
// benchmarks).  The limits are the same in both.
enum class FrameWait { kEvent, kPolling };
void SetFrameWait(FrameWait wait);

// Milliseconds without a frame after which the last frame is processed again.
constexpr uint32_t kReprocessAfterMs = 201;

// 0, or 1 when the thread cannot be created.  The running flag is set before
// the thread starts, so a stop that comes first still ends it.
int32_t StartProcessingThread(CameraDevice& device);
// Ends the thread and waits for it; nothing when none runs.  Application thread.
void StopProcessingThread(CameraDevice& device);

}  // namespace kit
