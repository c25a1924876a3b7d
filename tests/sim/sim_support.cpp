/*
 * Supports tests that drive the simulated camera: it computes expected pixel values and compares
 * frames with them, records callback deliveries, and resets the library between tests. A test
 * configures through SimTest::Setup, registers a FrameCollector and starts the camera; Callback
 * then stores each delivery under the collector's mutex and wakes WaitForCount. Hooks run outside
 * that mutex, so they may use the collector themselves. TearDown closes the cameras while the
 * fixture's collectors still exist, because the registered contexts point into their slots.
 */
#include "sim_support.h"

#include <cstring>

#include "support/sim_fixture.h"

namespace simtest {

void SetEnv(const char* name, const char* value) {
  if (value != nullptr) {
    testsupport::SetEnvironment(name, value);
  } else {
    testsupport::UnsetEnvironment(name);
  }
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!pred()) {
    // One last check counts a condition that came true between the loop test and the clock
    // reading.
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  const int n = qel_sim_log_count();
  for (int i = 0; i < n; ++i) {
    char line[256];
    // An entry whose read gives a negative result is skipped, so the list can be shorter than n.
    if (qel_sim_log_line(i, line, sizeof line) >= 0) lines.emplace_back(line);
  }
  return lines;
}

int32_t Reg(int32_t camera, int32_t property) {
  int32_t value = 0;
  EXPECT_EQ(QEL_USBIO_API_GetReg(camera, property, &value), 0) << "property " << property;
  return value;
}

float Fps(int32_t camera) {
  float fps = -1.0f;
  EXPECT_EQ(QEL_USBIO_API_CalcFps(camera, &fps), 0);
  return fps;
}

uint8_t Pattern8(bool colour, int channel, int32_t x, int32_t y, uint32_t n) {
  // The unsigned sum is cut to its low byte: x=200, y=100, n=3 gives 303, stored as 47.
  const auto v = static_cast<uint8_t>(static_cast<uint32_t>(x + y) + n);
  if (!colour || channel == 2) return v;
  return static_cast<uint8_t>(channel == 0 ? x : y);
}

uint16_t Pattern16(bool colour, int channel, int32_t x, int32_t y, uint32_t n) {
  // The low byte carries x, so neighbouring samples differ there too: colour channel 1 at x=300,
  // y=7 gives 7 * 256 + 44 = 1836. The largest value, 255 * 256 + 255, just fits.
  return static_cast<uint16_t>(Pattern8(colour, channel, x, y, n) * 256 + (x & 0xFF));
}

uint16_t PatternSample16(int32_t x, int32_t y, uint32_t n) {
  return static_cast<uint16_t>(Pattern8(false, 0, x, y, n) * 256 + (x & 0xFF));
}

size_t FrameBytes(Format format, int32_t width, int32_t height) {
  const size_t perPixel = format == Format::kBgr8 ? 3 : format == Format::kBgr16 ? 6 : 2;
  return perPixel * static_cast<size_t>(width) * static_cast<size_t>(height);
}

std::string CheckPattern(const std::vector<uint8_t>& frame, Format format, bool colour,
                         int32_t width, int32_t height, uint32_t n) {
  // A longer frame passes; its extra bytes are not compared.
  if (frame.size() < FrameBytes(format, width, height)) return "frame copy too short";
  const int channels = format == Format::kSample16 ? 1 : 3;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Counts samples, not bytes: at width 4, channel 2 of pixel (1, 2) is sample (8 + 1) * 3 +
        // 2 = 29, which starts at byte 58 in a 16-bit format.
        const size_t i = (static_cast<size_t>(y) * width + x) * channels + c;
        uint32_t got = 0, want = 0;
        if (format == Format::kBgr8) {
          got = frame[i];
          want = Pattern8(colour, c, x, y, n);
        } else {
          uint16_t sample = 0;
          std::memcpy(&sample, frame.data() + 2 * i, 2);
          got = sample;
          want = format == Format::kBgr16 ? Pattern16(colour, c, x, y, n) : PatternSample16(x, y, n);
        }
        if (got != want) {
          return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                 std::to_string(c) + ": " + std::to_string(got) + " instead of " +
                 std::to_string(want);
        }
      }
    }
  }
  return {};
}

// Each kind indexes slots_, so it must be 0 to 2. On a failure, the kinds before it stay
// registered.
int32_t FrameCollector::Register(int32_t camera, std::initializer_list<int> kinds) {
  for (int kind : kinds) {
    const int32_t r = QEL_USBIO_API_SetCallback(camera, kind, &FrameCollector::Callback,
                                                &slots_[kind]);
    if (r != 0) return r;
  }
  return 0;
}

// The frame budget is shared by all registered kinds, and a new call replaces what is left of it.
// The bytes asked for must not exceed the delivered buffer.
void FrameCollector::CopyFrames(size_t bytes, size_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  copyBytes_ = bytes;
  copyFrames_ = frames;
}

void FrameCollector::SetHook(std::function<void(const Delivery&)> hook) {
  std::lock_guard<std::mutex> lock(mutex_);
  hook_ = std::move(hook);
}

int32_t VARNEL_STDCALL FrameCollector::Callback(uint8_t* buffer, uint32_t word, void* context) {
  auto* slot = static_cast<Slot*>(context);
  FrameCollector* self = slot->owner;
  Delivery d;
  d.kind = slot->kind;
  d.word = word;
  d.buffer = buffer;
  d.context = context;
  d.thread = std::this_thread::get_id();
  std::function<void(const Delivery&)> hook;
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->copyFrames_ > 0) {
      --self->copyFrames_;
      d.copy.assign(buffer, buffer + self->copyBytes_);
    }
    // The hook is copied so that it can block or call the collector without holding the mutex.
    // SetHook therefore does not wait for a hook that is already running.
    hook = self->hook_;
  }
  if (hook) hook(d);
  {
    // Recording comes after the hook: inside a hook, Count() leaves out the current delivery, and
    // a held hook also holds back WaitForCount.
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->deliveries_.push_back(std::move(d));
  }
  self->changed_.notify_all();
  return qel::kFrameCallbackResult;
}

bool FrameCollector::WaitForCount(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return deliveries_.size() >= count; });
}

std::vector<Delivery> FrameCollector::Deliveries() {
  std::lock_guard<std::mutex> lock(mutex_);
  return deliveries_;
}

size_t FrameCollector::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return deliveries_.size();
}

void CloseAllCameras() {
  for (const char* entry : {"Stop", "Close", "Init"}) qel_sim_unfail(-1, entry);
  for (int32_t camera = 0; camera < QEL_SIM_MAX_CAMERAS; ++camera) QEL_USBIO_API_Close(camera);
}

void SimTest::TearDown() {
  CloseAllCameras();
  qel_sim_log_clear();
}

void SimTest::Setup(const char* description, bool open) {
  // A fatal assertion here leaves only Setup; the calling test carries on.
  ASSERT_EQ(qel_sim_configure(description), 0) << description;
  ASSERT_GE(QEL_USBIO_API_Init(), 1) << description;
  if (open) {
    ASSERT_EQ(QEL_USBIO_API_Open(0), 0) << description;
  }
}

}  // namespace simtest
