// What the application may ask about a camera: its name (also for a camera that
// is not open), serial number, firmware and FPGA versions as text, the frame
// rate list and the good and broken frame counters.
#pragma once

#include <cstdint>

namespace kit {

class CameraDevice;

int32_t GetCameraName(int32_t camera, char* name);
int32_t GetSerialNumber(const CameraDevice& device, char* text);
int32_t GetFirmwareVersion(const CameraDevice& device, char* text);
int32_t GetFpgaVersion(const CameraDevice& device, char* text);
int32_t GetFrameRateList(const CameraDevice& device, void* first, void* second);
// Passed to the USB I/O library for any index (81 broken, 82 good frames).
int32_t GetFrameCounter(int32_t camera, int32_t property, int32_t* count);

// Text forms of the version words (9 bytes with the terminator at most).
void FormatFirmwareVersion(int32_t word, char* text);
void FormatFpgaVersion(int32_t word, char* text);

}  // namespace kit
