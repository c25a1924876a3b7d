// Nothing thrown inside the kit crosses the exported interface: an export whose
// work can fail by exception (allocation, thread creation) runs it through
// Guarded, which answers VARNEL_ERR_RESOURCE instead.
#pragma once

#include <cstdint>

#include "VarnelSDK.h"

namespace kit {

template <typename Work>
int32_t Guarded(Work&& work) noexcept {
  try {
    return work();
  } catch (...) {
    return VARNEL_ERR_RESOURCE;
  }
}

}  // namespace kit
