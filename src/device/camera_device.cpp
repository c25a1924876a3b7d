#include "device/camera_device.h"

#include "acquisition/processing_thread.h"
#include "display/live_view.h"
#include "video/recording.h"

namespace kit {

CameraDevice::CameraDevice(int32_t index) : cameraIndex(index) {
  roiChannels[0].store(CreateRoiChannel(index, 0).release());
  snapshotFileName = std::make_unique<char[]>(kTextBufferSize);
}

CameraDevice::~CameraDevice() {
  // Nothing may run on this record once it is gone: end the camera's threads
  // first (a stop that failed half-way may have left them running).
  StopProcessingThread(*this);
  for (int32_t k = 0; k < kRoiSlots; ++k) {
    if (RoiChannel* channel = Channel(k)) {
      ReleaseDisplay(*this, k, channel->width.load(), channel->height.load(), 1);
    }
    DeleteChannel(k);  // also when the display could not be released
  }
  FreeRetiredChannels();
}

RoiChannel* CameraDevice::Channel(int32_t roiIndex) const {
  if (roiIndex < 0 || roiIndex >= kRoiSlots) return nullptr;
  return roiChannels[roiIndex].load();
}

RoiChannel* CameraDevice::EnsureChannel(int32_t roiIndex) {
  if (roiIndex < 0 || roiIndex >= kRoiSlots) return nullptr;
  RoiChannel* channel = roiChannels[roiIndex].load();
  if (channel == nullptr) {
    channel = CreateRoiChannel(cameraIndex, roiIndex).release();
    roiChannels[roiIndex].store(channel);
  }
  return channel;
}

void CameraDevice::DeleteChannel(int32_t roiIndex) {
  if (roiIndex < 0 || roiIndex >= kRoiSlots) return;
  RoiChannel* channel = roiChannels[roiIndex].exchange(nullptr);
  if (channel == nullptr) return;
  channel->targetWindow = nullptr;
  EndRecording(*channel);  // its file is finished before the channel goes
  retiredChannels_.emplace_back(channel);
}

void CameraDevice::FreeRetiredChannels() { retiredChannels_.clear(); }

}  // namespace kit
