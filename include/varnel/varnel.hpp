// varnel.hpp: the C++ interface of VarnelSDK, header-only over the C functions
// of VarnelSDK.h (link the kit as for C).
//
//   varnel::Camera camera(0);                      // Init when needed, Open
//   camera.set_exposure_ms(10);
//   camera.start([](const varnel::FrameView& frame) { ... });   // on the library's thread
//   camera.snapshot("frame.tif");                  // returns once the file is written
//   varnel::RecordResult r = camera.record("clip.avi", 2);      // returns once it is finished
//   std::optional<varnel::Frame> f = camera.wait_frame(std::chrono::seconds(1));
//
// Every failure throws varnel::Error with the kit's status code and its text.
// A Camera is used by one thread at a time; its frame callback runs on the USB
// I/O library's delivery thread, and the FrameView it gets is valid only
// during the call (Frame is an owning copy).  The camera runs with the
// processing path (callback mode 1) unless StartOptions say otherwise, so
// snapshots and recordings work while frames reach the callback.
#pragma once

#include "varnel/basics.hpp"
#include "varnel/camera.hpp"
