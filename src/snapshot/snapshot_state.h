// The snapshot part of a camera record: the pending request and the writers'
// buffers.  A = application thread (VarnelSDK_SaveToFile), P = processing thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "snapshot/snapshot_writer.h"
#include "util/text_buffer.h"

namespace kit {

// Values of SnapshotState::request.
enum SnapshotRequest : int32_t {
  kSnapshotIdle = 0,
  kSnapshotPending = 1,  // A sets it; P serves it with a frame of the region
  kSnapshotWriting = 2,  // P has claimed it; its file is being written
};

struct SnapshotState {
  // Changed under nameMutex: A makes a request pending, or withdraws its own
  // when its wait runs out; P claims a pending one, and ends it (or makes it
  // pending again for a retry).  P reads it without the lock to see whether a
  // pass has anything to serve.
  std::atomic<int32_t> request{kSnapshotIdle};
  // The region index whose frame serves the request, read by A with the
  // request; -1 when any frame serves it (one-region models).
  std::atomic<int32_t> roiIndex{-1};
  // A request made from a frame callback of this camera is served by that
  // callback's frame or a later one: the sequence number (FrameView::sequence)
  // of the first frame that may serve it.  A writes them with the request
  // (under nameMutex); P reads them.
  std::atomic<bool> fromDelivery{false};
  std::atomic<uint32_t> firstFrame{0};
  // The name in fileName ends in "tif" (the format that keeps 16-bit samples).
  // A writes it with the name; P reads it without the lock to decide whether
  // a 16-bit colour frame needs its 8-bit reduction for the request.
  std::atomic<bool> tiffName{false};
  // The name, the tickets and the result below, for A and P.
  std::mutex nameMutex;
  std::unique_ptr<char[]> fileName = std::make_unique<char[]>(kTextBufferSize);
  uint64_t ticket = 0;       // number of the latest request made pending
  uint64_t endedTicket = 0;  // the latest request that ended, with its result
  int32_t endedResult = 0;   // 0: written; -1: no file
  // P notifies when a write of the file is over (ended or to be retried).
  std::condition_variable writeOver;
  // A writes (geometry, parameters), A reads when it waits.
  std::atomic<int32_t> waitLimit{500};
  // P fills buffer while the writer is not busy; the writer reads it and owns
  // jpegBuffer while it is.
  std::vector<uint8_t> buffer;      // private copy of the frame
  std::vector<uint8_t> jpegBuffer;  // RGB rows for the JPEG writer (a libjpeg without BGR input)
  // Writes the files of claimed requests.  Last: its thread ends first.
  SnapshotWriter writer;
};

}  // namespace kit
