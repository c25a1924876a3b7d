#include <chrono>
#include <thread>

#include "window_pump.h"

namespace tool {

// X11: the kit's windows select no input, so there is nothing to answer.
void PumpWindowMessages(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace tool
