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

// A channel's recorder.  Made by the channel's first recording and kept as long
// as the channel, so that the processing thread can always reach it safely;
// each recording gets a fresh file and thread.
struct RecorderState {
  std::thread thread;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> threadDone{true};
  platform::Event started{platform::Event::Reset::kAuto};
  std::mutex bufferMutex;  // the buffer and the finish against FeedRecorder
  std::unique_ptr<CAVIFile> file;
  bool finished = true;
  CameraDevice* device = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t frameBytes = 0;  // padded bottom-up frame as the file stores it
};

}  // namespace kit
