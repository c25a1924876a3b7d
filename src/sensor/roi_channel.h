// RoiChannel: the record of one region of interest of a camera — the image size
// of its frames, its live-view window and renderer, its callback switch and its
// recording state.  Channel 0 lives as long as its camera; channels 1 to 4 exist
// while their regions are in use.
//
// Threads: A = application, D = the library's delivery threads, P = the
// camera's processing thread, R = the channel's recording thread.  Fields that
// two of them touch are atomics (or guarded, as the parts say).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "display/channel_display.h"
#include "platform/event.h"
#include "util/text_buffer.h"

namespace kit {

constexpr int kRoiSlots = 5;

struct RecorderState;  // the channel's recording thread and file (video/)

struct RoiChannel {
  RoiChannel();
  ~RoiChannel();  // ends a recording that still runs; `live` then lets its window go

  // Size of the region's frames in pixels.  A writes (geometry, start), D reads
  // when it publishes a frame, R reads at the start of a recording.
  std::atomic<int32_t> width{0};
  std::atomic<int32_t> height{0};
  void* targetWindow = nullptr;       // A only: window drawn into (application's or own)
  void* applicationWindow = nullptr;  // A only: window of the last start (channel 0)
  std::atomic<int32_t> callbackEnabled{0};  // A writes, D reads
  std::atomic<int32_t> displayEnabled{0};   // A writes, P reads
  ChannelDisplay live;                      // the live view (display/)
  // The recording (video/).  R sets `recording` once its file is open and
  // clears it when the file is finished; P reads it.
  std::atomic<bool> recording{false};
  std::unique_ptr<char[]> aviFileName;   // A writes before the recording starts, R reads
  int32_t recordSeconds = 0;             // likewise
  // Result of the last recorder start, or -3 after a failed write; R writes, A reads.
  std::atomic<int32_t> recordResult{0};
  std::atomic<bool> recordAtStart{false};  // A only
  // The recorder of this region: its AVI file, recording thread and the frames
  // queued for it.  One per channel, so regions of different cameras record
  // independently.
  std::unique_ptr<RecorderState> recorder;
};

// A new channel for region index `roiIndex` of camera `cameraIndex`: every field
// zero except its three text buffers.
std::unique_ptr<RoiChannel> CreateRoiChannel(int32_t cameraIndex, int32_t roiIndex);

}  // namespace kit
