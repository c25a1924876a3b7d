// The region channels of a camera, by region index 0-4.  Channel 0 lives as
// long as the camera; channels 1-4 while their regions are in use.
//
// The application's thread creates and deletes channels; the delivery and
// processing threads look them up.  A deleted channel is retired, not freed:
// it stays until no delivery, processing pass or recording can still hold it,
// or goes with the record.
//
// Who can hold a channel once its slot is empty:
//   - a delivery callback that looked the slot up before it was emptied (it
//     uses the channel until it returns);
//   - a processing pass that looked it up before (it draws, records and
//     snapshots until the pass ends);
//   - the channel's recording thread: Delete ends the recording first, so
//     none is left.
// Nothing that starts after the slot was emptied can find the channel.  So a
// retired channel may be freed once every delivery that was inside the camera
// then has left, and every processing pass that ran then has ended:
//   - after a stop (FreeRetired): the library has stopped, the processing
//     thread has ended and the deliveries have drained;
//   - while the camera runs (ReclaimRetiredChannels, after the region rules
//     deleted a channel): the processing thread's pass counter
//     (acquisition.framesProcessed, published after every pass) has moved on
//     by two passes since the channel was retired, or no processing thread
//     runs, and then no delivery is inside the camera's slot
//     (WaitForDeliveries, the drain the stop uses).
// The retired list is bounded: past kRetiredChannelLimit entries the
// application's thread waits for the processing thread's next passes (at
// most about one 201 ms quiet spell, when no frame comes, plus one pass)
// before it goes on, so repeated enabling and disabling of regions while the
// camera runs never lets it grow without bound.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sensor/roi_channel.h"

namespace kit {

class CameraDevice;

// The most retired channels a running camera keeps before the application's
// thread waits for them to become free.
constexpr std::size_t kRetiredChannelLimit = 8;

// The processing side of a grace period: how many passes the camera's
// processing thread has finished, and whether it runs.
struct PassClock {
  uint32_t finished = 0;
  bool running = false;
};

class RegionChannels {
 public:
  explicit RegionChannels(int32_t cameraIndex);
  ~RegionChannels();
  RegionChannels(const RegionChannels&) = delete;
  RegionChannels& operator=(const RegionChannels&) = delete;

  // The channel of a region index, or null (also for an index outside 0-4).
  RoiChannel* Get(int32_t roiIndex) const;
  // The channel, created when the slot is empty.
  RoiChannel* Ensure(int32_t roiIndex);
  // Takes the channel out of its slot and retires it; its recording ends first.
  void Delete(int32_t roiIndex);
  // Frees every retired channel; only when no thread can reach them any more
  // (the camera stopped, its deliveries drained).
  void FreeRetired();

  // Frees the retired channels whose grace period is over by the pass clock
  // `now`, calling waitForDeliveries() first when there is one to free.  A
  // channel is marked with the clock the first time it is seen here (after its
  // slot was emptied).  Returns how many remain retired.  Application thread.
  std::size_t Reclaim(PassClock now, const std::function<void()>& waitForDeliveries);
  std::size_t RetiredCount() const { return retired_.size(); }

 private:
  struct Retired {
    std::unique_ptr<RoiChannel> channel;
    bool marked = false;
    PassClock mark;  // the clock when first seen by Reclaim
  };
  static bool PassesOver(const Retired& entry, PassClock now);

  const int32_t cameraIndex_;
  std::array<std::atomic<RoiChannel*>, kRoiSlots> slots_{};
  std::vector<Retired> retired_;
};

// Reclaim for a camera that may be running: its processing thread's clock, the
// drain of its deliveries, and the wait past kRetiredChannelLimit.  Nothing
// happens (and nothing waits) while nothing is retired.  Application thread,
// never inside a frame callback.
void ReclaimRetiredChannels(CameraDevice& device);

}  // namespace kit
