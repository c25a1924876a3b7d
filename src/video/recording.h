// Recording the frames of a region into an uncompressed AVI file for a number
// of seconds.  Every recording has a thread of its own that owns the file; the
// processing thread hands frames over with FeedRecorder, which copies each into
// a free slot of the recorder's frame ring (FrameRing, 3 frames) while the
// recording thread writes the slots filled before it.  A frame is dropped only
// when every slot still waits for the file, and each drop is counted
// (RecorderCounts).  The ring is allocated by the first recording of a frame
// size and reused by the next ones of that size.  When a recording ends (its
// time is up, Stop, Close) the frames still queued are written before the file
// is finished; after a failed write they are counted as dropped.
//
// The recording's state (camera parameter 24) is the channel's recordResult
// when nonzero, else its `recording` flag.  recordResult is the start result
// (1, -3) and becomes VARNEL_ERR_DISK_SPACE (-3) when a write fails while
// recording or finishing (a full volume): the recording then ends at once, and
// its file is finished with the frames written whole before the failure (see
// CAVIFile::Close).  It becomes -3 as well when the next frame would take
// the file past the largest file its volume takes (4 GiB - 1 on FAT32, the
// process's RLIMIT_FSIZE; see platform::FileSizeLimit) or past the parts the
// file's super index holds (about 188 GiB): the recording ends before it, with
// a complete file of the frames so far.  It stays until the next recording
// starts.  Recordings longer than 2 GiB go on in OpenDML parts (CAVIFile).
//
// Disk guard: rate x seconds x F must be below the volume's free space for the
// caller (platform::VolumeFreeBytes); the product saturates, so no request
// passes by wrapping.  The length is measured in 64-bit time, so every
// positive number of seconds is honoured.
#pragma once

#include <cstdint>

#include "acquisition/frame.h"

namespace kit {

class CameraDevice;
struct RoiChannel;

// VarnelSDK_SaveAvi: 0 (started, scheduled for the next start, or no open
// camera), 1, -1, -2, -3, -4, -8.
int32_t SaveAvi(CameraDevice& device, const char* fileName, int32_t seconds);

// Starts the recording thread of the selected region (region 0 on one-region
// models) and waits until it has opened its file or failed; the recorder's
// start result.  Application thread.
int32_t StartRecording(CameraDevice& device, int32_t width, int32_t height);

// Processing thread: offers one frame (its 8-bit pixels, 3 bytes per pixel, top
// row first) to the region's recorder.
void FeedRecorder(RoiChannel& channel, const FrameView& frame);

// The frames of the channel's current or last recording (all zero before its
// first): offered while it ran, written into the file, and dropped.  Any thread.
struct RecordingCounts {
  uint64_t offered = 0;
  uint64_t written = 0;
  uint64_t dropped = 0;
};
RecordingCounts RecorderCounts(const RoiChannel& channel);

// Ends the channel's recording, if any: the thread finishes its file and is
// joined.  Each file is finished exactly once.  Application thread.
void EndRecording(RoiChannel& channel);

// Free space of the volume holding `path` in units of 1024 bytes;
// 0xFFFFFFFF when it cannot be determined; a volume with 4 TiB or more free
// reports 0xFFFFFFFE.
uint32_t FreeDiskSpaceKb(const char* path);

}  // namespace kit
