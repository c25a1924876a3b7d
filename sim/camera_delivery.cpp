// Acquisition of a virtual camera: Start, Stop, the delivery thread, the
// frame buffers and the control functions that deliver frames.
#include <algorithm>
#include <chrono>
#include <system_error>

#include "camera.h"
#include "qel_sim.h"

namespace qelsim {
namespace {

using Clock = std::chrono::steady_clock;

// The camera whose delivery thread this is, and the cameras whose frames this
// thread is delivering right now (its own thread or qel_sim_deliver; the
// innermost first, a callback may deliver frames of another camera).  Stop,
// Close and Start look at them to avoid waiting for themselves.
struct DeliveryOnThread {
  const Camera* camera;
  const DeliveryOnThread* outer;
};
thread_local const Camera* t_deliveryThreadOf = nullptr;
thread_local const DeliveryOnThread* t_delivering = nullptr;

bool DeliversOnThisThread(const Camera* camera) {
  for (const DeliveryOnThread* d = t_delivering; d != nullptr; d = d->outer) {
    if (d->camera == camera) return true;
  }
  return false;
}

constexpr uint32_t kFrameNumberMask = 0x0FFFFFFFu;
constexpr auto kMaxLag = std::chrono::milliseconds(100);

}  // namespace

bool InFrameDelivery() { return t_deliveryThreadOf != nullptr || t_delivering != nullptr; }

void Camera::WaitForOtherDeliveryLocked(std::unique_lock<std::mutex>& lock) {
  if (DeliversOnThisThread(this)) return;
  changed_.wait(lock, [this] { return !delivering_; });
}

uint8_t* Camera::Ring::Next() {
  uint8_t* b = buffers[next].get();
  next = (next + 1) % buffers.size();
  return b;
}

int32_t Camera::Start() {
  if (t_deliveryThreadOf == this) return QEL_SIM_E_CALLBACK;
  std::lock_guard<std::mutex> join(joinMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) return QEL_SIM_E_NOT_OPEN;
    if (running_) return QEL_SIM_E_RUNNING;
  }
  // A thread told to stop from its own callback ends once that returns.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  frameNumber_ = 0;
  pendingTriggers_ = 0;
  running_ = true;
  try {
    thread_ = std::thread([this] { DeliveryLoop(); });
  } catch (const std::system_error&) {
    running_ = false;
    return QEL_SIM_E_RESOURCES;
  }
  return 0;
}

int32_t Camera::Stop() {
  const bool ownThread = t_deliveryThreadOf == this;
  uint64_t inProgress = 0;
  {
    std::unique_lock<std::mutex> join(joinMutex_, std::defer_lock);
    if (!ownThread) join.lock();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!open_) return QEL_SIM_E_NOT_OPEN;
      running_ = false;
      pendingTriggers_ = 0;
    }
    changed_.notify_all();
    if (!ownThread && thread_.joinable()) thread_.join();
  }
  // Wait for a qel_sim_deliver of another thread that is delivering now; not
  // for the delivery this call is made from.
  if (!DeliversOnThisThread(this)) {
    std::unique_lock<std::mutex> lock(mutex_);
    inProgress = deliveries_;
    changed_.wait(lock, [&] { return !delivering_ || deliveries_ != inProgress; });
  }
  return 0;
}

int32_t Camera::SetCallback(int32_t kind, qel::FrameProc callback, void* context) {
  if (kind < 0 || kind > 2) return QEL_SIM_E_ARGUMENT;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_) return QEL_SIM_E_NOT_OPEN;
  if (callback != nullptr && !rings_[kind]) {
    // Sized for the largest frame of the model (16-bit BGR at full size), as
    // many as a frame period can deliver plus two, so that a consumer still
    // reading the previous period's frames is not overwritten.
    const Regions regions = RegionsLocked();
    const size_t count = regions == Regions::kIndependent ? kMaxRegions + 2
                         : regions == Regions::kDual      ? 4 + 2
                                                          : 3;
    const size_t bytes = static_cast<size_t>(model_.width()) * model_.height() * 6;
    auto ring = std::make_shared<Ring>();
    for (size_t i = 0; i < count; ++i) {
      // calloc: zero pages that cost nothing until a frame is written.
      auto* p = static_cast<uint8_t*>(std::calloc(bytes, 1));
      if (p == nullptr) return QEL_SIM_E_RESOURCES;
      ring->buffers.emplace_back(p);
    }
    rings_[kind] = std::move(ring);
  }
  callbacks_[kind] = Callback{callback, context};
  return 0;
}

int Camera::Deliver(int periods) {
  if (periods < 0 || DeliversOnThisThread(this)) return -1;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!open_) return -1;
  const uint64_t session = session_;
  const auto closed = [&] { return !open_ || session_ != session; };
  for (int i = 0; i < periods; ++i) {
    // Announce the wait: a delivery thread that cannot keep up with its
    // frame period would otherwise take every turn.
    ++waitingDeliverers_;
    changed_.wait(lock, [&] { return !delivering_ || closed(); });
    --waitingDeliverers_;
    if (closed()) {
      changed_.notify_all();
      return i;
    }
    DeliverPeriod(lock, false);
  }
  return periods;
}

int Camera::Trigger() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) return -1;
    ++pendingTriggers_;
  }
  changed_.notify_all();
  return 0;
}

void Camera::SetPaused(bool paused) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
  }
  changed_.notify_all();
}

void Camera::SetFrameNumber(uint32_t last) {
  std::lock_guard<std::mutex> lock(mutex_);
  frameNumber_ = last & kFrameNumberMask;
}

int64_t Camera::FramesDelivered() {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivered_;
}

bool Camera::Delivering() {
  std::lock_guard<std::mutex> lock(mutex_);
  return delivering_;
}

bool Camera::WaitFrames(int64_t count, int timeoutMs) {
  if (DeliversOnThisThread(this)) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                           [&] { return delivered_ >= count; });
}

// ---------------------------------------------------------------------------
// Delivery
// ---------------------------------------------------------------------------

void Camera::MakePlanLocked(Plan* plan) {
  plan->frameCount = 0;
  int first = -1;
  const Regions regions = RegionsLocked();
  const int candidates = regions == Regions::kSingle ? 1
                         : regions == Regions::kDual ? std::clamp(Prop(93), 1, 4)
                                                     : kMaxRegions;
  for (int i = 0; i < candidates; ++i) {
    if (!geometry_.window(i).on()) continue;
    if (first < 0) first = i;
    auto& f = plan->frames[plan->frameCount++];
    f.region = i;
    geometry_.ImageSize(i, &f.width, &f.height);
    if (sensorOrigin_) {
      f.originX = geometry_.window(i).x;
      f.originY = geometry_.window(i).y;
    }
  }
  if (plan->frameCount == 0) return;
  if (Prop(96) == 1) {
    // All regions travel in one frame of region index 0.
    plan->frameCount = 1;
    plan->frames[0].region = 0;
    geometry_.ImageSize(first, &plan->frames[0].width, &plan->frames[0].height);
    plan->frames[0].originX = sensorOrigin_ ? geometry_.window(first).x : 0;
    plan->frames[0].originY = sensorOrigin_ ? geometry_.window(first).y : 0;
  }

  const bool wide = Prop(120) == 1;
  const PixelFormat frame = wide && Prop(55) == 1 ? PixelFormat::kBgr16 : PixelFormat::kBgr8;
  const PixelFormat raw = wide && Prop(55) == 0 ? PixelFormat::kSample16 : frame;
  for (int kind = 0; kind < 3; ++kind) {
    Plan::Sink& sink = plan->sinks[kind];
    sink.callback = rings_[kind] ? callbacks_[kind] : Callback{};
    sink.format = kind == 2 ? raw : frame;
    sink.ring = rings_[kind];
  }
  plan->session = session_;
  plan->colour = model_.colour;
  frameNumber_ = frameNumber_ >= kFrameNumberMask ? 1 : frameNumber_ + 1;
  plan->number = frameNumber_;
}

void Camera::DeliverPeriod(std::unique_lock<std::mutex>& lock, bool fromThread) {
  Plan plan;
  MakePlanLocked(&plan);
  if (plan.frameCount == 0) return;
  delivering_ = true;
  ++deliveries_;
  const DeliveryOnThread here{this, t_delivering};
  t_delivering = &here;
  lock.unlock();

  // A period ends with the open it was planned in: a callback that closes the
  // camera and opens it again gets no frame of the old open.
  const auto mayGoOn = [&] {
    std::lock_guard<std::mutex> relock(mutex_);
    return open_ && session_ == plan.session && (running_ || !fromThread);
  };
  bool goOn = true;
  for (int f = 0; f < plan.frameCount && goOn; ++f) {
    const Plan::Frame& frame = plan.frames[f];
    const uint32_t word = (static_cast<uint32_t>(frame.region) << 28) | plan.number;
    for (const Plan::Sink& sink : plan.sinks) {
      if (sink.callback.function == nullptr) continue;
      if (!(goOn = mayGoOn())) break;
      uint8_t* buffer = sink.ring->Next();
      FillPattern(buffer, sink.format, plan.colour, frame.width, frame.height, plan.number,
                  frame.originX, frame.originY);
      sink.callback.function(buffer, word, sink.callback.context);
    }
    if (goOn) {
      std::lock_guard<std::mutex> relock(mutex_);
      props_[82] = static_cast<int32_t>(static_cast<uint32_t>(Prop(82)) + 1u);
      ++delivered_;
    }
    changed_.notify_all();
  }

  t_delivering = here.outer;
  lock.lock();
  delivering_ = false;
  changed_.notify_all();
}

void Camera::DeliveryLoop() {
  t_deliveryThreadOf = this;
  std::unique_lock<std::mutex> lock(mutex_);
  Clock::time_point last = Clock::now();
  bool wasFreeRunning = false;
  while (running_) {
    const bool freeRunning = Prop(29) == 3 && !paused_;
    if (freeRunning && !wasFreeRunning) last = Clock::now();
    wasFreeRunning = freeRunning;

    if (pendingTriggers_ == 0) {
      if (!freeRunning) {
        changed_.wait(lock);
        continue;
      }
      const auto period = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double, std::milli>(PeriodMsLocked()));
      const Clock::time_point due = last + period;
      const Clock::time_point now = Clock::now();
      if (now < due) {
        changed_.wait_until(lock, due);
        continue;
      }
      // Keep the rate, making up for late wake-ups; after a stall longer
      // than kMaxLag, count again from now instead of delivering a burst.
      last = now - due > kMaxLag ? now : due;
    } else {
      --pendingTriggers_;
    }

    // One delivery at a time; qel_sim_deliver waiting goes first.
    changed_.wait(lock,
                  [this] { return (!delivering_ && waitingDeliverers_ == 0) || !running_; });
    if (!running_) break;
    DeliverPeriod(lock, true);
  }
  t_deliveryThreadOf = nullptr;
}

}  // namespace qelsim
