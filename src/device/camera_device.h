// CameraDevice: the record of one open camera, composed of parts that their
// subsystems own — identity (device/), acquisition (acquisition/), geometry and
// region channels (sensor/), display (display/), snapshot (snapshot/) — and
// the camera's processing thread.  Each part says which thread writes and
// which reads each field it shares.
//
// Lifetime: created by VarnelSDK_Open (or a temporary open of GetName),
// released by VarnelSDK_Close once its slot in the camera table is empty and
// every delivery callback has left.  Teardown is the members' destruction, in
// reverse order of declaration: the processing thread ends first, then the
// channels go (each ends its recording and lets its live view go), then the
// rest.
#pragma once

#include <cstdint>

#include "acquisition/acquisition_state.h"
#include "acquisition/processing_thread.h"
#include "device/device_identity.h"
#include "display/display_state.h"
#include "sensor/geometry_state.h"
#include "sensor/region_channels.h"
#include "snapshot/snapshot_state.h"

namespace kit {

class CameraDevice {
 public:
  explicit CameraDevice(int32_t index) : cameraIndex(index), channels(index), processing(*this) {}
  CameraDevice(const CameraDevice&) = delete;
  CameraDevice& operator=(const CameraDevice&) = delete;

  // Region channels by region index (see RegionChannels).
  RoiChannel* Channel(int32_t roiIndex) const { return channels.Get(roiIndex); }
  RoiChannel* EnsureChannel(int32_t roiIndex) { return channels.Ensure(roiIndex); }
  void DeleteChannel(int32_t roiIndex) { channels.Delete(roiIndex); }
  void FreeRetiredChannels() { channels.FreeRetired(); }

  const int32_t cameraIndex;
  DeviceIdentity identity;
  AcquisitionState acquisition;
  SnapshotState snapshot;
  DisplayState display;
  GeometryState geometry;
  RegionChannels channels;     // after the states the channels' threads read
  ProcessingThread processing;  // last: ends first
};

}  // namespace kit
