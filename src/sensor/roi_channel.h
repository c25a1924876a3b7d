// RoiChannel: the record of one region of interest of a camera — the image size
// of its frames, its live-view window and renderer, its callback switch and its
// recording state.  Channel 0 lives as long as its camera; channels 1 to 4 exist
// while their regions are in use.
//
// Fields that the delivery threads, the processing thread or a recording thread
// read while the application's thread may write them are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/event.h"
#include "util/text_buffer.h"

namespace kit {

constexpr int kRoiSlots = 5;

struct DisplayRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

struct D3DRenderer;     // live-view Direct3D renderer (display/)
struct RecorderState;  // the channel's recording thread and file (video/)

struct RoiChannel {
  RoiChannel();
  ~RoiChannel();  // ends a recording that still runs

  void* moduleHandle = nullptr;  // instance of the own window's class
  void* ownWindow = nullptr;     // live-view window created by the kit
  std::atomic<int32_t> width{0};   // size of the region's frames, pixels
  std::atomic<int32_t> height{0};
  std::unique_ptr<char[]> windowClassName;  // "Varnel SDK Window Class<roi> <camera>"
  std::unique_ptr<char[]> windowTitle;      // "live view" / "live view (roi N)"
  std::atomic<int32_t> displayMode{0};      // 0 one to one, 1 stretched, 2 part
  DisplayRect displayRect;
  bool ownsWindow = false;       // targetWindow is ownWindow
  bool displayPrepared = false;  // PrepareDisplay has completed
  void* dibSection = nullptr;
  void* windowDC = nullptr;
  void* memoryDC = nullptr;
  void* dibBits = nullptr;
  void* bitmapInfo = nullptr;
  void* targetWindow = nullptr;       // window drawn into
  void* applicationWindow = nullptr;  // window of the last start (channel 0)
  std::atomic<int32_t> callbackEnabled{0};
  std::atomic<int32_t> displayEnabled{0};
  std::atomic<bool> recording{false};
  std::unique_ptr<char[]> aviFileName;  // file of the recording
  int32_t recordSeconds = 0;
  std::atomic<int32_t> recordResult{0};  // result of the last recorder start
  std::atomic<bool> recordAtStart{false};
  std::atomic<bool> recorderIdle{true};  // the recorder can take the next frame
  std::unique_ptr<platform::Event> recordFrameEvent;  // a frame waits in recordBuffer
  std::unique_ptr<uint8_t[]> recordBuffer;
  D3DRenderer* d3dRenderer = nullptr;
  std::atomic<bool> d3dDrawing{false};
  // The recorder of this region: its AVI file and recording thread.  One per
  // channel, so regions of different cameras record independently.
  std::unique_ptr<RecorderState> recorder;
};

// A new channel for region index `roiIndex` of camera `cameraIndex`: every field
// zero except its three text buffers and recorderIdle.
std::unique_ptr<RoiChannel> CreateRoiChannel(int32_t cameraIndex, int32_t roiIndex);

}  // namespace kit
