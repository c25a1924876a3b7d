// Message box and time.
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"

namespace platform {

void ShowMessageBox(const char* text, const char* caption) {
  // One call, so that lines from several threads never interleave.
  if (caption != nullptr && caption[0] != '\0') {
    std::fprintf(stderr, "%s: %s\n", caption, text != nullptr ? text : "");
  } else {
    std::fprintf(stderr, "%s\n", text != nullptr ? text : "");
  }
}

uint32_t TickMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                      static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t milliseconds) {
  if (milliseconds == 0) {
    sched_yield();  // as Sleep(0): give up the rest of the time slice
    return;
  }
  // An absolute deadline, so that signals never shorten the sleep.
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000u);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000u) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_nsec -= 1000000000L;
    deadline.tv_sec += 1;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace platform
