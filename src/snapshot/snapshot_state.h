// The snapshot part of a camera record: the pending request and the writers'
// buffers.  A = application thread (VarnelSDK_SaveToFile), P = processing thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/event.h"
#include "util/text_buffer.h"

namespace kit {

struct SnapshotState {
  std::atomic<int32_t> request{0};  // A sets, P clears when served or dropped
  // The region index whose frame serves the request, read by A with the
  // request; -1 when any frame serves it (one-region models).
  std::atomic<int32_t> roiIndex{-1};
  // A replaces the name while P may be reading it: both under nameMutex.
  std::mutex nameMutex;
  std::unique_ptr<char[]> fileName = std::make_unique<char[]>(kTextBufferSize);
  // A writes (geometry, parameters), A reads when it waits.
  std::atomic<int32_t> waitLimit{500};
  // P sets when a request ends and its writer has finished with the file.
  platform::Event done{platform::Event::Reset::kAuto};
  // P only.
  std::vector<uint8_t> buffer;      // private copy of the frame
  std::vector<uint8_t> jpegBuffer;  // RGB rows for the JPEG writer
};

}  // namespace kit
