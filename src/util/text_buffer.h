// Sizes of the kit's fixed text buffers.
#pragma once

namespace kit {

constexpr int kTextBufferSize = 260;  // file names and window class names, with the zero
constexpr int kTitleBufferSize = 25;  // window titles

}  // namespace kit
