// CameraDevice: everything the kit knows about one open camera — identity read
// from the device, region channels, callbacks, acquisition flags, the processing
// thread's hand-over, snapshot and conversion buffers, geometry and mode state.
//
// The record is plain data; each subsystem keeps its operations in its own folder
// (device/, acquisition/, sensor/, params/, snapshot/, video/) as functions that
// take the record.  Fields that another thread reads while the application's
// thread writes them (or the reverse) are atomics with plain loads and stores.
//
// Lifetime: created by VarnelSDK_Open (or a temporary open of GetName), destroyed
// by VarnelSDK_Close.  Before it is freed, the camera's slot in the camera table
// is emptied and every delivery callback that still runs has left (camera_table),
// and the destructor ends the processing and recording threads, so no thread can
// reach a freed record.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "VarnelSDK.h"
#include "platform/event.h"
#include "sensor/roi_channel.h"

namespace kit {

class CameraDevice {
 public:
  explicit CameraDevice(int32_t cameraIndex);
  ~CameraDevice();  // ReleaseDeviceRecord
  CameraDevice(const CameraDevice&) = delete;
  CameraDevice& operator=(const CameraDevice&) = delete;

  // ---- Region channels (by region index 0-4) ----
  // The channel of a region index, or null (also for an index outside 0-4).
  RoiChannel* Channel(int32_t roiIndex) const;
  // The channel, created for this camera when the slot is empty.
  RoiChannel* EnsureChannel(int32_t roiIndex);
  // Takes the channel out of its slot.  The channel is kept (retired) until no
  // delivery callback, processing pass or recording thread can still hold it,
  // and freed by FreeRetiredChannels or with the record.
  void DeleteChannel(int32_t roiIndex);
  // Frees retired channels; call only when the processing thread has ended and
  // no delivery can reach them any more.
  void FreeRetiredChannels();

  // ---- Fields, in the order of the record ----
  std::array<std::atomic<RoiChannel*>, kRoiSlots> roiChannels{};
  std::array<int32_t, 6> roiActive{1, 0, 0, 0, 0, 0};  // by region number
  std::atomic<int32_t> frameRoiIndex{0};  // region index of the most recent frame
  std::atomic<int32_t> roiCount{1};       // regions in use
  std::array<std::atomic<FrameCallback>, kRoiSlots> frameCallbacks{};  // by region index
  std::array<std::atomic<void*>, kRoiSlots> callbackContexts{};
  std::atomic<int32_t> callbackMode{1};   // 0 direct, 1 through the processing path
  int32_t sensorType = 0;                 // device property 84
  int32_t variantFlag = 0;                // device property 119
  const int32_t cameraIndex;
  std::atomic<int32_t> triggerMode{3};    // last stored trigger mode
  std::atomic<int32_t> saveRequest{0};    // a snapshot is pending
  std::atomic<bool> stopping{false};      // frame callbacks ignore frames
  int32_t maxWidth = 0;                   // largest image of the model
  int32_t maxHeight = 0;
  int32_t colorSensor = 0;
  std::vector<uint8_t> jpegBuffer;        // RGB copy for the JPEG writer
  std::vector<uint8_t> snapshotBuffer;    // private copy of a snapshot frame
  std::unique_ptr<uint8_t[]> convertedFrame;  // 8-bit copy of a 16-bit frame
  std::size_t convertedFrameSize = 0;
  std::atomic<bool> newFrame{false};      // a frame waits for the processing thread
  std::atomic<bool> processingRunning{false};
  std::atomic<bool> started{false};
  bool modeApplied = false;
  std::thread processingThread;
  std::atomic<uint8_t*> frameBuffer{nullptr};     // last buffer of delivery kind 1
  std::atomic<uint8_t*> rawFrameBuffer{nullptr};  // last buffer of kinds 0 and 2
  std::unique_ptr<char[]> snapshotFileName;       // 260 bytes
  int32_t region1Width = 0;
  int32_t region0Width = 0;
  int32_t region1Height = 0;
  int32_t region0Height = 0;
  int32_t region1Defined = 0;
  int32_t region0Defined = 0;
  int32_t region1OffsetX = 0;
  int32_t region1OffsetY = 0;
  std::atomic<bool> displayReady{false};  // a renderer is set up
  platform::Event processingDoneEvent{platform::Event::Reset::kAuto};
  int32_t sensorMode = 0;
  int32_t multiRoiCapable = 0;             // device property 95
  std::atomic<int32_t> regionZeroOnly{0};  // device property 96, read at start
  std::atomic<int32_t> frameTagEnabled{0};  // camera parameter 105
  std::atomic<int32_t> snapshotWaitLimit{500};
  bool binSkipActive = false;
  std::array<int32_t, 5> regionEnabled{};  // by region number 1-5
  std::array<int32_t, 6> regionWidth{};    // by region number 0-5
  std::array<int32_t, 6> regionHeight{};
  std::atomic<int32_t> renderMode{0};      // 0 GDI-style, 1 Direct3D
  std::atomic<int32_t> highBitDepth{0};       // device property 120, read at start
  std::atomic<int32_t> highBitDepthColor{0};  // device property 55, read at start

  // ---- Hand-over to the processing thread ----
  // Raised with newFrame, so that a waiting processing thread wakes at once.
  platform::Event frameArrived{platform::Event::Reset::kAuto};
  // Frames the processing thread has finished with.  It stores the count after
  // each frame and the delivery callbacks load it, so that the library's later
  // refill of a buffer is ordered after the kit's reads of it whenever the
  // processing thread keeps up with the library's ring of buffers.
  std::atomic<uint32_t> framesProcessed{0};
  // Raised when a snapshot request ends (served or dropped) and its writer has
  // finished with the file, for a waiting VarnelSDK_SaveToFile.
  platform::Event snapshotDone{platform::Event::Reset::kAuto};
  // Guards snapshotFileName, which the application's thread replaces while the
  // processing thread may be reading it.
  std::mutex snapshotNameMutex;

 private:
  std::vector<std::unique_ptr<RoiChannel>> retiredChannels_;
};

}  // namespace kit
