// One virtual camera: property store, geometry, callbacks and its delivery
// thread.  Every public member is one entry point or control function; they
// return the codes documented in qel_sim.h and may be called from any thread.
// camera.cpp holds the device side, camera_delivery.cpp acquisition and
// frame delivery.
//
// Locks: joinMutex_ (Start, Stop, destruction; never taken on the camera's
// own delivery thread) before mutex_.  No lock is held while a frame
// callback runs; `delivering_` under mutex_ makes deliveries take turns.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config.h"
#include "geometry.h"
#include "models.h"
#include "pattern.h"
#include "usbio/qel_usbio.h"

namespace qelsim {

// Values kept for the entry points the kit binds but does not use.
enum class Store { kI2c, kSensor, kEeprom, kRegReq };

// True while the calling thread delivers frames of any camera (it runs a
// frame callback, or is a camera's delivery thread).
bool InFrameDelivery();

class Camera {
 public:
  Camera(int index, const CameraConfig& config);
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // Configured failures, by canonical key ("Open", "GetReg.84").
  std::optional<int32_t> Failure(const std::string& key);
  void SetFailure(const std::string& key, int32_t code);
  // The nth call (1: the next) that consults `key` fails once with `code`.
  void SetFailureOnce(const std::string& key, int32_t code, int nth);
  // Removes both kinds of failure of `key`.
  void ClearFailure(const std::string& key);

  bool IsOpen();
  // Takes the camera out of the configuration unless it is open.
  bool Retire();
  void Unretire();

  int32_t Open();
  int32_t Close();
  int32_t Destroy();
  int32_t Start();
  int32_t Stop();
  int32_t GetReg(int32_t property, int32_t* value);
  int32_t SetReg(int32_t property, int32_t value);
  int32_t SetCallback(int32_t kind, qel::FrameProc callback, void* context);
  int32_t GetMode(int32_t* mode);
  int32_t SetMode(int32_t mode);
  int32_t GetBinSkip(int32_t* width, int32_t* height, int32_t* factor, int32_t* kind);
  int32_t SetBinSkip(int32_t width, int32_t height, int32_t factor, int32_t kind);
  int32_t GetBinSkipList(int32_t kind, int32_t* count, int32_t* factors);
  int32_t GetName(char* text);
  int32_t GetSerialNum(char* text);
  int32_t GetModeList(int32_t* count, int32_t* modes);
  int32_t GetFrateList(int32_t* count, int32_t* rates);
  int32_t GetResolution(int32_t* width, int32_t* height, int32_t* offsetX, int32_t* offsetY);
  int32_t SetResolution(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY);
  int32_t CalcFps(float* framesPerSecond);
  int32_t GetGpio(int32_t* value);
  int32_t SetStored(Store store, int64_t key, int32_t value);
  int32_t GetStored(Store store, int64_t key, int32_t* value);

  // Control functions (qel_sim.h).
  void SetPropertyDirect(int32_t property, int32_t value);
  int32_t GetPropertyDirect(int32_t property);
  int Deliver(int periods);
  int Trigger();
  void SetPaused(bool paused);
  void SetFrameNumber(uint32_t last);
  int64_t FramesDelivered();
  bool Delivering();
  bool WaitFrames(int64_t count, int timeoutMs);

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  // Frame buffers of one delivery kind, used round robin.
  struct Ring {
    std::vector<std::unique_ptr<uint8_t, FreeDeleter>> buffers;
    size_t next = 0;
    uint8_t* Next();
  };
  struct Callback {
    qel::FrameProc function = nullptr;
    void* context = nullptr;
  };
  // What one frame period delivers, taken under the lock and used without it.
  struct Plan {
    struct Frame {
      int32_t region = 0;
      int32_t width = 0;
      int32_t height = 0;
      int32_t originX = 0;  // where the pattern's (0, 0) lies: the window's
      int32_t originY = 0;  // offsets with origin=sensor, else 0
    };
    struct Sink {
      Callback callback;
      PixelFormat format = PixelFormat::kBgr8;
      std::shared_ptr<Ring> ring;
    };
    uint64_t session = 0;  // the open the period belongs to
    uint32_t number = 0;
    bool colour = false;
    std::array<Frame, kMaxRegions> frames;
    int frameCount = 0;
    std::array<Sink, 3> sinks;
  };
  enum class Regions { kSingle, kDual, kIndependent };

  int32_t Prop(int32_t property) const;
  Regions RegionsLocked() const;
  bool SelectedRegionLocked(int* index) const;
  double ExposureMsLocked() const;
  double PeriodMsLocked() const;
  void MakePlanLocked(Plan* plan);
  // Waits until no period is being delivered, unless this thread delivers one
  // of this camera (a call from its callback); `lock` holds mutex_.
  void WaitForOtherDeliveryLocked(std::unique_lock<std::mutex>& lock);
  // Delivers one frame period; `lock` holds mutex_ on entry and on return.
  void DeliverPeriod(std::unique_lock<std::mutex>& lock, bool fromThread);
  void DeliveryLoop();

  const int index_;
  const int32_t type_;
  const Model& model_;
  const double fps_;
  const bool sensorOrigin_;  // the pattern counted on the sensor (origin=sensor)
  std::string name_;
  std::string serial_;

  std::mutex mutex_;  // guards everything below except thread_
  std::condition_variable changed_;
  std::map<std::string, int32_t> failures_;
  struct OnceFailure {
    int32_t code = 0;
    int callsLeft = 0;  // calls until the failing one, which is the last
  };
  std::map<std::string, OnceFailure> onceFailures_;
  std::map<int32_t, int32_t> props_;
  std::map<std::pair<Store, int64_t>, int32_t> stored_;
  Geometry geometry_;
  std::array<Callback, 3> callbacks_;
  std::array<std::shared_ptr<Ring>, 3> rings_;
  bool retired_ = false;
  bool open_ = false;
  uint64_t session_ = 0;  // opens so far: a period never outlasts its open
  bool running_ = false;
  bool paused_ = false;
  int pendingTriggers_ = 0;
  uint32_t frameNumber_ = 0;
  bool delivering_ = false;
  int waitingDeliverers_ = 0;  // qel_sim_deliver calls waiting for their turn
  uint64_t deliveries_ = 0;  // frame periods begun, so that a waiter sees the one it waited for end
  int64_t delivered_ = 0;

  std::mutex joinMutex_;  // serialises Start and Stop of other threads; guards thread_
  std::thread thread_;
};

}  // namespace qelsim
