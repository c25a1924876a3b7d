// Sensor modes and trigger modes of an open camera.
//
// A sensor mode (0-9) selects one of the ten standard image sizes
// (model_catalogue.h); which modes a model accepts is a table here.  The
// trigger mode is device property 29 (3 = free running); which trigger modes a
// model accepts, and under which firmware and variant conditions, is a second
// table here.
//
// Record fields kept: sensorMode (last mode accepted), modeApplied (the
// device's mode has been re-sent since the last change that asked for it),
// triggerMode (last trigger mode stored; mode 1 is sent but never stored).
//
// Application thread only; no lock is taken.  SetSensorMode refuses a started
// camera and RestartFullFrame stops the camera before it re-sends the mode, so
// the processing thread never sees channel 0's size change under a frame.
#pragma once

#include <cstdint>

#include "sensor/geometry_state.h"  // kFreeRunningTrigger

namespace kit {

class CameraDevice;

// ---- The tables (pure) ---------------------------------------------------------

// Bit m set: sensor mode m is valid for the model; 0 for an unlisted model.
uint32_t ValidSensorModeMask(int32_t sensorType);

// What VarnelSDK_SetTrigger accepts on a model.
struct TriggerRule {
  int32_t highestMode;     // modes 0 to highestMode are in range
  bool fromFreeRunning;    // modes 0, 2, 4 and 5 only while triggerMode is 3
  bool needsVariant;       // modes 4 and 5 need a nonzero variant flag
  int32_t lowestFirmware;  // modes 4 and 5 need property 80 >= this (0: no need)
};
TriggerRule TriggerRuleOf(int32_t sensorType);

// ---- Operations on the record -----------------------------------------------------

// 0 when `mode` is valid for the camera's model, else -1.
int32_t IsValidSensorMode(const CameraDevice& device, int32_t mode);

// Sizes channel 0 for sensor mode `mode` (factor 0: the mode's standard size,
// and sensorMode = mode) or for a bin/skip value `factor` 1 or 2 (sensorMode's
// standard size halved or quartered; sensorMode unchanged).  Changes nothing
// while an application window is active on region 1 (roiActive[1] == 1; any
// other stored value means the full frame).  Always 0.
int32_t ApplyModeSize(CameraDevice& device, int32_t mode, int32_t factor);

// Re-sends the device's own mode (GetMode, then SetMode of that mode) unless
// modeApplied is set, and sets modeApplied.  Re-sending the mode is how the
// device drops a window or a bin/skip reduction.  0, or -2 when the mode cannot
// be read or written (modeApplied stays clear).
int32_t EnsureSensorMode(CameraDevice& device);

// Returns a started camera to the full frame of its mode: StopCamera (regions
// and trigger not kept), re-send the device's mode, StartCamera with channel
// 0's window, display and callback switches.  0; the stop's or start's code;
// -1 when the mode cannot be read or written (the camera then stays stopped;
// modeApplied is not touched).
int32_t RestartFullFrame(CameraDevice& device);

// ---- The exports' owners ----------------------------------------------------------

// VarnelSDK_SetMode: -4 started, -1 mode not valid for the model (no device
// traffic), else the device's SetMode result.  On success channel 0 takes the
// mode's size (see ApplyModeSize); modeApplied is set even when the device
// refuses.
int32_t SetSensorMode(CameraDevice& device, int32_t mode);
// VarnelSDK_GetMode: the device's mode; -2 for a null output.
int32_t GetSensorMode(CameraDevice& device, int32_t* mode);
// VarnelSDK_GetModeList: the two result buffers go to the device unchanged;
// -2 when either is null.
int32_t GetSensorModeList(CameraDevice& device, void* first, void* second);
// VarnelSDK_SetTrigger: -2 mode out of range for the model, or one of modes 0,
// 2, 4, 5 on an extended-trigger model while triggerMode is not 3; -1 modes 4
// and 5 without the variant flag or with too old a firmware (a failed read of
// property 80 counts as too old); else the result of writing property 29.
// triggerMode is stored (except for mode 1) before the write, also when the
// write fails.
int32_t SetTriggerMode(CameraDevice& device, int32_t mode);
// VarnelSDK_GetTrigger: the stored triggerMode, without device traffic; -2
// for a null output.
int32_t GetTriggerMode(const CameraDevice& device, int32_t* mode);

}  // namespace kit
