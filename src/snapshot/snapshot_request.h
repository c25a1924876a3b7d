// Snapshot requests: VarnelSDK_SaveToFile records the file name and the request
// on the application's thread; the processing thread serves it with the next
// frame of the selected region through EncodeSnapshot and one of the writers.
#pragma once

#include <cstdint>

#include "acquisition/frame.h"

namespace kit {

class CameraDevice;

// VarnelSDK_SaveToFile: 0, -1, -2 (extension, or a name that does not fit its
// 260-byte buffer), -8.
int32_t SaveSnapshot(CameraDevice& device, const char* fileName);

// Processing thread, while a request is pending, for a frame of a region whose
// channel exists.
void EncodeSnapshot(CameraDevice& device, const FrameView& frame);

// The writers as the request uses them: each reads the pending name; the BMP
// writer clears the request before it creates its file.  0 or -1.
int32_t WriteBmp(CameraDevice& device, const char* fileName, const uint8_t* pixels, int32_t width,
                 int32_t height);
int32_t WriteJpeg(CameraDevice& device, const char* fileName, const uint8_t* pixels, int32_t width,
                  int32_t height, int32_t colorSensor);
int32_t WriteTiff(CameraDevice& device, const char* fileName, const uint8_t* pixels, int32_t width,
                  int32_t height, int32_t bitsPerSample, int32_t highBitDepthColor);

}  // namespace kit
