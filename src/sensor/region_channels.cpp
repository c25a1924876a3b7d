#include "sensor/region_channels.h"

#include "video/recording.h"

namespace kit {

RegionChannels::RegionChannels(int32_t cameraIndex) : cameraIndex_(cameraIndex) {
  slots_[0].store(CreateRoiChannel(cameraIndex, 0).release());
}

RegionChannels::~RegionChannels() {
  for (int32_t k = 0; k < kRoiSlots; ++k) Delete(k);
  FreeRetired();
}

RoiChannel* RegionChannels::Get(int32_t roiIndex) const {
  if (roiIndex < 0 || roiIndex >= kRoiSlots) return nullptr;
  return slots_[roiIndex].load();
}

RoiChannel* RegionChannels::Ensure(int32_t roiIndex) {
  if (roiIndex < 0 || roiIndex >= kRoiSlots) return nullptr;
  RoiChannel* channel = slots_[roiIndex].load();
  if (channel == nullptr) {
    channel = CreateRoiChannel(cameraIndex_, roiIndex).release();
    slots_[roiIndex].store(channel);
  }
  return channel;
}

void RegionChannels::Delete(int32_t roiIndex) {
  if (roiIndex < 0 || roiIndex >= kRoiSlots) return;
  RoiChannel* channel = slots_[roiIndex].exchange(nullptr);
  if (channel == nullptr) return;
  channel->targetWindow = nullptr;
  EndRecording(*channel);  // its file is finished before the channel goes
  retired_.emplace_back(channel);
}

void RegionChannels::FreeRetired() { retired_.clear(); }

}  // namespace kit
