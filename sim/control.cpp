// The qel_sim_* control functions of sim/include/qel_sim.h.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "camera.h"
#include "library.h"
#include "qel_sim.h"

using qelsim::Camera;
using qelsim::Library;

namespace {

// The shared pointer keeps the camera alive until the control function returns, even if the
// library lets go of it meanwhile.
std::shared_ptr<Camera> FindCamera(int camera) { return Library::Instance().Find(camera); }

// Copies as much of `text` as fits, always terminated; returns text's length.
size_t CopyOut(const std::string& text, char* buffer, size_t size) {
  // A null buffer or zero size only asks for the length. "camera" with size 4 stores "cam" and
  // returns 6, so a result of `size` or more means the text was cut.
  if (buffer != nullptr && size > 0) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

// Runs `body`, answering `failed` should anything throw (out of memory).
template <typename T, typename Body>
T Guarded(T failed, Body&& body) {
  // T comes from `failed` alone, which is why callers cast it to their return type. Exceptions
  // must not pass through the extern "C" functions to a C caller.
  try {
    return body();
  } catch (const std::exception&) {
    return failed;
  }
}

}  // namespace

extern "C" {

int qel_sim_configure(const char* description) {
  return Guarded(-1, [&] { return Library::Instance().Configure(description); });
}

int qel_sim_fail(int camera, const char* entry, int32_t code) {
  if (entry == nullptr) return -1;
  return Guarded(-1, [&] { return Library::Instance().SetFailure(camera, entry, code); });
}

int qel_sim_fail_once(int camera, const char* entry, int32_t code, int nth) {
  if (entry == nullptr) return -1;
  return Guarded(-1, [&] { return Library::Instance().SetFailureOnce(camera, entry, code, nth); });
}

int qel_sim_unfail(int camera, const char* entry) {
  if (entry == nullptr) return -1;
  // An absent code asks for removal, so no int32_t value has to be reserved to mean "no failure".
  return Guarded(-1, [&] { return Library::Instance().SetFailure(camera, entry, std::nullopt); });
}

int qel_sim_log_count(void) {
  return static_cast<int>(Library::Instance().log().Count());
}

size_t qel_sim_log_read(char* buffer, size_t size) {
  return Guarded(static_cast<size_t>(0), [&] {
    return CopyOut(Library::Instance().log().Text(), buffer, size);
  });
}

int qel_sim_log_line(int index, char* buffer, size_t size) {
  return Guarded(-1, [&] {
    std::string line;
    // The sign is tested before the cast, which would turn -1 into a huge index. An empty line
    // returns 0, distinct from the -1 for no such line.
    if (index < 0 || !Library::Instance().log().Line(static_cast<size_t>(index), &line)) return -1;
    return static_cast<int>(CopyOut(line, buffer, size));
  });
}

void qel_sim_log_clear(void) { Library::Instance().log().Clear(); }

int qel_sim_set_prop(int camera, int32_t property, int32_t value) {
  // Refused for every camera; 84 holds the type, which Camera keeps in a const member.
  if (property == 56 || property == 84) return -1;
  return Guarded(-1, [&] {
    auto cam = FindCamera(camera);
    if (!cam) return -1;
    cam->SetPropertyDirect(property, value);
    return 0;
  });
}

int qel_sim_get_prop(int camera, int32_t property, int32_t* value) {
  if (value == nullptr) return -1;
  return Guarded(-1, [&] {
    auto cam = FindCamera(camera);
    if (!cam) return -1;
    *value = cam->GetPropertyDirect(property);
    return 0;
  });
}

int qel_sim_deliver(int camera, int frames) {
  return Guarded(-1, [&] {
    auto cam = FindCamera(camera);
    // `frames` counts frame periods, and one period can deliver a frame for each active region.
    // Callbacks run on the calling thread. The result falls short of `frames` if the camera is
    // closed meanwhile, and is -1 from within its own frame callback.
    return cam ? cam->Deliver(frames) : -1;
  });
}

int qel_sim_trigger(int camera) {
  return Guarded(-1, [&] {
    auto cam = FindCamera(camera);
    // Only queues the trigger for the delivery thread and returns without waiting for the frame;
    // -1 if the camera is not running.
    return cam ? cam->Trigger() : -1;
  });
}

int qel_sim_pause(int camera) {
  return Guarded(-1, [&] {
    auto cam = FindCamera(camera);
    if (!cam) return -1;
    // Holds back free-running frames only; triggers and qel_sim_deliver still deliver.
    cam->SetPaused(true);
    return 0;
  });
}

int qel_sim_resume(int camera) {
  return Guarded(-1, [&] {
    auto cam = FindCamera(camera);
    if (!cam) return -1;
    // The delivery loop restarts its clock here, so periods missed during the pause are not made
    // up.
    cam->SetPaused(false);
    return 0;
  });
}

int qel_sim_set_frame_number(int camera, uint32_t last) {
  // Frame numbers have 28 bits because the callback word carries the region index in the top four.
  // The next period gets last + 1, or 1 after 0x0FFFFFFF.
  if (last > 0x0FFFFFFFu) return -1;
  return Guarded(-1, [&] {
    auto cam = FindCamera(camera);
    if (!cam) return -1;
    cam->SetFrameNumber(last);
    return 0;
  });
}

int64_t qel_sim_frames_delivered(int camera) {
  return Guarded(static_cast<int64_t>(-1), [&] {
    auto cam = FindCamera(camera);
    return cam ? cam->FramesDelivered() : static_cast<int64_t>(-1);
  });
}

int qel_sim_delivering(int camera) {
  return Guarded(-1, [&] {
    auto cam = FindCamera(camera);
    if (!cam) return -1;
    return cam->Delivering() ? 1 : 0;
  });
}

int qel_sim_wait_frames(int camera, int64_t count, int timeout_ms) {
  return Guarded(-1, [&] {
    auto cam = FindCamera(camera);
    if (!cam) return -1;
    // `count` is a total, not an increment: with 10 frames delivered, waiting for three more takes
    // 13. A negative timeout checks once without waiting, and a call from the camera's own frame
    // callback fails at once.
    return cam->WaitFrames(count, timeout_ms) ? 0 : -1;
  });
}

}  // extern "C"
