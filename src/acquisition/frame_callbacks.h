// The two callbacks the kit registers with the USB I/O library.  They run on
// the library's delivery threads, record the frame in the camera's record, wake
// the processing thread and may call the application's FrameCallback; they do
// no pixel work and always answer 42.
#pragma once

#include <cstdint>

#include "platform/callconv.h"

namespace kit {

class CameraDevice;

// Delivery kinds 0 and 2: the application's callback directly (mode 0).
int32_t VARNEL_STDCALL DirectFrameCallback(uint8_t* buffer, uint32_t frameWord, void* context);
// Delivery kind 1: the processing path.
int32_t VARNEL_STDCALL ProcessingFrameCallback(uint8_t* buffer, uint32_t frameWord, void* context);

// For a request made now on this thread that a frame of `device` is to serve
// (a snapshot): the sequence number (FrameView::sequence) of the first frame
// that may serve it, when the request is made inside a delivery of the
// device, so that the frame the application is being handed serves it (and
// none that came before): that frame's number when it is published already,
// else the number of the next frame published.  False elsewhere (any frame
// serves it).
bool FirstServingFrame(CameraDevice& device, uint32_t* sequence);

// The frame value handed to the application for a frame word.
uint32_t ApplicationFrameValue(const CameraDevice& device, uint32_t frameWord);

// The registration context of a camera, and back.
void* CameraContext(int32_t camera);
int32_t CameraFromContext(void* context);

}  // namespace kit
