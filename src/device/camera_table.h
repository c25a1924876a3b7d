// CameraTable: the open cameras of this process, by camera index 0-9.
//
// The application's threads find their camera with FindCamera; every camera
// export answers "not open" through that one lookup.  The USB I/O library's
// delivery threads reach a camera through a DeliveryScope, which keeps the record
// alive for the duration of one callback: RemoveCamera empties the slot and
// then waits until every delivery that may have seen the record has left.
#pragma once

#include <cstdint>
#include <memory>

namespace kit {

class CameraDevice;

constexpr int32_t kMaxCameras = 10;

inline bool ValidCameraIndex(int32_t index) { return index >= 0 && index < kMaxCameras; }

// The record of an open camera, or null (also for an index outside 0-9).
CameraDevice* FindCamera(int32_t index);

// Puts a record into its (empty) slot; the table owns it from then on.
CameraDevice* InstallCamera(int32_t index, std::unique_ptr<CameraDevice> device);

// Empties the slot and hands the record back once no delivery callback can
// reach it any more.  Never from inside a delivery (see InsideFrameCallback).
std::unique_ptr<CameraDevice> RemoveCamera(int32_t index);

// Waits until no delivery callback is inside the camera's slot.  With the
// camera's `stopping` set, later deliveries return at once without touching
// its channels, so retired channels may be freed afterwards.
void WaitForDeliveries(int32_t index);

// Held by a delivery callback for its whole duration.  The calling thread is
// marked as inside a frame callback meanwhile.
class DeliveryScope {
 public:
  explicit DeliveryScope(int32_t index);
  ~DeliveryScope();
  DeliveryScope(const DeliveryScope&) = delete;
  DeliveryScope& operator=(const DeliveryScope&) = delete;
  CameraDevice* device() const { return device_; }

 private:
  int32_t index_;
  CameraDevice* device_;
  uint32_t outer_ = 0;
};

// Held by a processing thread for its whole life: it too is inside the kit's
// frame path.
class ProcessingScope {
 public:
  ProcessingScope();
  ~ProcessingScope();
  ProcessingScope(const ProcessingScope&) = delete;
  ProcessingScope& operator=(const ProcessingScope&) = delete;
};

// True on a thread that is running one of the kit's delivery callbacks (and
// so possibly the application's frame callback) or is a processing thread.
// Exports that would wait for those threads refuse to run there.
bool InsideFrameCallback();

// What an export does to its camera: reads it (any number at once), or changes
// its state (open, close, start, stop, restarts, recordings, callbacks: one at
// a time, and never beside a read).
enum class CameraAccess { kRead, kChange };

// Held by an export for its whole call: the camera's record cannot be
// released under it, and changes of one camera are serialised.  Inside a
// delivery of the same camera the record is already held by the delivery and
// nothing is taken (the callback's own thread may not wait for itself); inside
// any other part of the frame path the gate is only tried, and when it is busy
// the hold reports Busy() instead of waiting.
class CameraHold {
 public:
  CameraHold(int32_t index, CameraAccess access);
  ~CameraHold();
  CameraHold(const CameraHold&) = delete;
  CameraHold& operator=(const CameraHold&) = delete;

  // The open camera's record (null when none is open at the index, or Busy()).
  CameraDevice* device() const { return device_; }
  bool Busy() const { return busy_; }

 private:
  int32_t index_;
  CameraAccess access_;
  bool locked_ = false;
  bool busy_ = false;
  CameraDevice* device_ = nullptr;
};

}  // namespace kit
