#include "sensor/region_channels.h"

#include <algorithm>

#include "device/camera_device.h"
#include "device/camera_table.h"
#include "platform/platform.h"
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
  Retired entry;
  entry.channel.reset(channel);
  retired_.push_back(std::move(entry));
}

void RegionChannels::FreeRetired() { retired_.clear(); }

// A pass that could have looked the channel up had begun before the mark was
// taken, so it ends with the first count published after the mark; one pass
// more is waited for, so that a mark read a little early still covers it.  A
// processing thread that did not run at the mark, or runs no more, holds
// nothing (one started since cannot find the channel).
bool RegionChannels::PassesOver(const Retired& entry, PassClock now) {
  if (!now.running || !entry.mark.running) return true;
  return static_cast<uint32_t>(now.finished - entry.mark.finished) >= 2;
}

std::size_t RegionChannels::Reclaim(PassClock now,
                                    const std::function<void()>& waitForDeliveries) {
  bool any = false;
  for (Retired& entry : retired_) {
    if (!entry.marked) {
      entry.marked = true;
      entry.mark = now;
    }
    any = any || PassesOver(entry, now);
  }
  if (!any) return retired_.size();
  // Every delivery that may have looked a slot up before it was emptied has
  // left once none is inside; later ones cannot find these channels.
  waitForDeliveries();
  retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                [&](const Retired& entry) { return PassesOver(entry, now); }),
                 retired_.end());
  return retired_.size();
}

namespace {

PassClock ClockOf(const CameraDevice& device) {
  PassClock clock;
  // The pass count first: a thread seen running afterwards was running (or
  // started) when the count was read.
  clock.finished = device.acquisition.framesProcessed.load(std::memory_order_seq_cst);
  clock.running = device.processing.Joinable();
  return clock;
}

}  // namespace

void ReclaimRetiredChannels(CameraDevice& device) {
  RegionChannels& channels = device.channels;
  if (channels.RetiredCount() == 0) return;
  const auto drain = [&device] { WaitForDeliveries(device.cameraIndex); };
  while (channels.Reclaim(ClockOf(device), drain) > kRetiredChannelLimit) {
    platform::SleepMs(1);  // the processing thread moves on at least every 201 ms
  }
}

}  // namespace kit
