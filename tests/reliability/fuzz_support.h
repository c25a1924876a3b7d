// Building blocks of the random walk and the fault sweep: a seeded generator
// that gives the same numbers on every system, output buffers with guard bytes
// on both sides, a record of the last calls of each thread, and a watchdog
// that aborts the process with those records when a call does not return.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace reliability {

// splitmix64: small, fast and the same sequence everywhere.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1 (0 when n is 0).
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(Next() % n); }
  bool OneIn(uint32_t n) { return Below(n) == 0; }
  // lo .. hi inclusive.
  int32_t Between(int32_t lo, int32_t hi) {
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
    return static_cast<int32_t>(lo + static_cast<int64_t>(Next() % span));
  }
  int32_t Any32() { return static_cast<int32_t>(static_cast<uint32_t>(Next())); }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<uint32_t>(N))];
  }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(static_cast<uint32_t>(items.size()))];
  }

 private:
  uint64_t state_;
};

// An output of N bytes between two guard zones.  Arm() fills everything with
// a pattern; Intact() tells whether the guards still hold it.
template <std::size_t N>
class Guarded {
 public:
  static constexpr std::size_t kGuard = 32;
  static constexpr unsigned char kFill = 0xA5;

  void Arm() { std::memset(bytes_, kFill, sizeof bytes_); }
  void* Ptr() { return bytes_ + kGuard; }
  template <typename T>
  T* As() {
    static_assert(sizeof(T) <= N);
    return reinterpret_cast<T*>(bytes_ + kGuard);
  }
  bool Intact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (bytes_[i] != kFill || bytes_[kGuard + N + i] != kFill) return false;
    }
    return true;
  }
  // A zero among the N bytes (a text that ends inside its buffer).
  bool Terminated() const { return std::memchr(bytes_ + kGuard, 0, N) != nullptr; }

 private:
  alignas(16) unsigned char bytes_[kGuard + N + kGuard];
};

// The last calls of one thread (or of the frame callbacks of one camera), and
// when the call in progress began.  One call at a time per trace.
class CallTrace {
 public:
  static constexpr std::size_t kKept = 24;

  explicit CallTrace(std::string name);
  ~CallTrace();
  CallTrace(const CallTrace&) = delete;
  CallTrace& operator=(const CallTrace&) = delete;

  void Begin(const char* text);
  void End(int32_t result);
  // How long the call in progress has run (zero when none runs).
  std::chrono::nanoseconds Running(std::chrono::steady_clock::time_point now) const;
  std::string Dump() const;
  // As Dump, written straight to `out` (for a crash, when the heap may be broken).
  void Print(std::FILE* out) const;
  const std::string& Name() const { return name_; }
  // Longest call seen, with its text.
  std::chrono::nanoseconds Slowest(std::string* text) const;

 private:
  std::string name_;
  mutable std::mutex mutex_;
  std::array<std::string, kKept> last_;
  std::size_t next_ = 0;
  uint64_t calls_ = 0;
  std::atomic<int64_t> begun_{0};  // steady-clock ticks, 0 when idle
  std::chrono::nanoseconds slowest_{0};
  std::string slowestText_;
};

// Every trace alive, printed by the watchdog and by the crash handler.
std::string DumpAllTraces();
void PrintAllTraces(std::FILE* out);

// Aborts the process when a traced call runs longer than `limit`, after
// printing every trace.  Also installs (outside sanitizer builds, whose own
// reports come first) a handler that prints them on a crash.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::milliseconds limit);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Loop();
  std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// An environment variable as a number (fallback when unset or not a number).
uint64_t EnvNumber(const char* name, uint64_t fallback);
// True when the environment variable is set to something other than "" or "0".
bool EnvFlag(const char* name);

// Seconds with three decimals since `start`.
double SecondsSince(std::chrono::steady_clock::time_point start);

}  // namespace reliability
