// Helpers of the virtual camera's tests: a fixture that leaves the library
// clean, a frame collector that registers itself for delivery kinds, the
// expected test pattern, and environment access.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "entry_points.h"
#include "qel_sim.h"

namespace simtest {

// Generous: only there to end a test that hangs.
constexpr std::chrono::milliseconds kTimeout{10000};

// Sets an environment variable, or removes it when value is null.
void SetEnv(const char* name, const char* value);

// Waits until pred() holds or the time-out passes; returns pred().
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kTimeout);

// Lines of the call log held in memory.
std::vector<std::string> LogLines();

// Reads one property; fails the test when the read fails.
int32_t Reg(int32_t camera, int32_t property);

// Frame rate reported by CalcFps; fails the test when the call fails.
float Fps(int32_t camera);

// Expected pattern values at pixel (x, y) of frame n (formulas of qel_sim.h).
uint8_t Pattern8(bool colour, int channel, int32_t x, int32_t y, uint32_t n);
uint16_t Pattern16(bool colour, int channel, int32_t x, int32_t y, uint32_t n);
uint16_t PatternSample16(int32_t x, int32_t y, uint32_t n);

enum class Format { kBgr8, kBgr16, kSample16 };
size_t FrameBytes(Format format, int32_t width, int32_t height);

// Empty when `frame` holds exactly the pattern of frame n at width x height,
// else a description of the first pixel that differs.
std::string CheckPattern(const std::vector<uint8_t>& frame, Format format, bool colour,
                         int32_t width, int32_t height, uint32_t n);

// Closes every camera (ending all deliveries), after lifting the failures
// that could keep one open.
void CloseAllCameras();

// Runs a function when the scope ends, also when an assertion ends a test
// early: declared after the state a frame hook uses, it stops the hook first.
class ScopeExit {
 public:
  explicit ScopeExit(std::function<void()> f) : f_(std::move(f)) {}
  ~ScopeExit() { f_(); }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  std::function<void()> f_;
};

struct Delivery {
  int kind = 0;
  uint32_t word = 0;
  const uint8_t* buffer = nullptr;
  void* context = nullptr;
  std::thread::id thread;
  std::vector<uint8_t> copy;  // first bytes of the frame, when asked for
};

// Receives frames of the kinds it is registered for and keeps a record of
// each delivery.  Must outlive the camera's acquisition (close it first).
class FrameCollector {
 public:
  // Registers for `kinds` of `camera`; the context of each kind is this
  // collector's slot for it.  Returns the first failing SetCallback result.
  int32_t Register(int32_t camera, std::initializer_list<int> kinds);

  // Copies the first `bytes` of each of the next `frames` deliveries.
  void CopyFrames(size_t bytes, size_t frames);

  // Runs inside every callback, after the delivery is recorded.
  void SetHook(std::function<void(const Delivery&)> hook);

  bool WaitForCount(size_t count, std::chrono::milliseconds timeout = kTimeout);
  std::vector<Delivery> Deliveries();
  size_t Count();
  void* ContextOf(int kind) { return &slots_[kind]; }

 private:
  struct Slot {
    FrameCollector* owner;
    int kind;
  };
  static int32_t VARNEL_STDCALL Callback(uint8_t* buffer, uint32_t word, void* context);

  Slot slots_[3] = {{this, 0}, {this, 1}, {this, 2}};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Delivery> deliveries_;
  size_t copyBytes_ = 0;
  size_t copyFrames_ = 0;
  std::function<void(const Delivery&)> hook_;
};

// Base of every test: configures from a description and leaves the library
// with no failures, no open camera and an empty call log.
class SimTest : public ::testing::Test {
 protected:
  void TearDown() override;

  // qel_sim_configure, Init and Open of camera 0 (when `open`).
  void Setup(const char* description, bool open = true);

  // A new frame collector that lives until the cameras are closed, also when
  // a test ends early.
  FrameCollector& NewCollector() { return collectors_.emplace_back(); }

 private:
  std::deque<FrameCollector> collectors_;
};

}  // namespace simtest
