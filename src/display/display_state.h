// The display part of a camera record.  A = application thread, P = processing
// thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace kit {

struct DisplayState {
  std::atomic<bool> ready{false};     // some channel's renderer is set up; A writes, P reads
  std::atomic<int32_t> renderMode{0};  // 0 GDI-style, 1 Direct3D; A writes, P reads
};

}  // namespace kit
