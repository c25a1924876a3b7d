// Snapshot requests: VarnelSDK_SaveToFile records the file name and the request
// on the application's thread; the processing thread serves it with the next
// frame of the selected region through EncodeSnapshot, which copies the frame
// and hands the file to the camera's snapshot writer thread (one of the
// writers below), so that frames go on being drawn and recorded meanwhile.
//
// A request ends when its file is written whole (0) or cannot be (-1: a BMP
// that fails, a frame with nothing to write, a name no writer takes).  A JPEG
// or TIFF that fails is tried again with the next frame.  In the free-running
// mode SaveToFile waits for the end and answers its result; when its wait runs
// out first it withdraws the request, so that a request answered with -1 is
// never written later.  A writer that fails leaves no partly written file.
#pragma once

#include <cstdint>

#include "acquisition/frame.h"

namespace kit {

class CameraDevice;

// VarnelSDK_SaveToFile: 0, -1 (also: the file could not be written), -2
// (extension, or a name that does not fit its 260-byte buffer), -8.
int32_t SaveSnapshot(CameraDevice& device, const char* fileName);

// Processing thread, while a request is pending: whether serving it with this
// frame takes the frame's 8-bit pixels (every format but the TIFF of a 16-bit
// frame, which keeps the samples).  An answer made stale by a new name only
// makes the request wait for a later frame.
bool SnapshotTakesEightBit(CameraDevice& device, const FrameView& frame);

// Processing thread, while a request is pending, for a frame of a region whose
// channel exists.
void EncodeSnapshot(CameraDevice& device, const FrameView& frame);

// Application thread, after the processing thread has ended: waits for a file
// under way and ends the camera's snapshot writer thread.
void EndSnapshotWriter(CameraDevice& device);

// The writers as the request uses them, while a request is being served.
// 0 or -1.
int32_t WriteBmp(CameraDevice& device, const char* fileName, const uint8_t* pixels, int32_t width,
                 int32_t height);
int32_t WriteJpeg(CameraDevice& device, const char* fileName, const uint8_t* pixels, int32_t width,
                  int32_t height, int32_t colorSensor);
int32_t WriteTiff(CameraDevice& device, const char* fileName, const uint8_t* pixels, int32_t width,
                  int32_t height, int32_t bitsPerSample, int32_t highBitDepthColor);

}  // namespace kit
