/*
 * Creates a region's channel with its text buffers ready, and ends a running recording when the
 * channel is destroyed.
 */
#include "sensor/roi_channel.h"

#include <cstdio>

#include "video/recorder_state.h"
#include "video/recording.h"

namespace kit {

RoiChannel::RoiChannel() = default;
// Runs before any member is destroyed, while the fields the recording thread reads, such as
// aviFileName, still exist.
RoiChannel::~RoiChannel() { EndRecording(*this); }

std::unique_ptr<RoiChannel> CreateRoiChannel(int32_t cameraIndex, int32_t roiIndex) {
  auto channel = std::make_unique<RoiChannel>();
  ChannelDisplay& live = channel->live;
  std::snprintf(live.windowClassName.get(), kTextBufferSize, "Varnel SDK Window Class%d %d",
                roiIndex, cameraIndex);
  if (roiIndex == 0) {
    std::snprintf(live.windowTitle.get(), kTitleBufferSize, "live view");
  } else {
    char title[48];
    // Index 1 gives "live view (roi 2)": the title shows the region number, the class name the
    // index.
    std::snprintf(title, sizeof title, "live view (roi %d)", roiIndex + 1);
    std::snprintf(live.windowTitle.get(), kTitleBufferSize, "%.24s", title);
  }
  channel->aviFileName = std::make_unique<char[]>(kTextBufferSize);
  return channel;
}

}  // namespace kit
