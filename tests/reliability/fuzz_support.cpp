#include "fuzz_support.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace reliability {
namespace {

std::mutex g_tracesMutex;
std::vector<CallTrace*> g_traces;

int64_t Ticks(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

extern "C" void OnCrash(int signal) {
  // The heap may be broken (an abort from malloc): written out without
  // building anything.
  std::fprintf(stderr, "\n[fuzz] signal %d; the last calls:\n", signal);
  PrintAllTraces(stderr);
  std::fflush(stderr);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" void OnSanitizerReport() {
  std::fprintf(stderr, "\n[fuzz] the last calls:\n");
  PrintAllTraces(stderr);
  std::fflush(stderr);
}
#endif

}  // namespace

#if defined(__SANITIZE_THREAD__)
// The frame buffers of the camera library are handed to the kit without a
// copy and refilled when the ring comes round (see tests/tsan.supp).  A long
// walk outlives the race detector's history, so the refill's stack is often
// lost and the suppression by FillPattern does not match: such reports are
// matched by where the ring was allocated instead.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions() {
  return "race:qelsim::Camera::SetCallback\n";
}

// Each suppressed hand-over race is also remembered by its address, and every
// later report scans that list: with frames of megabytes it grows to millions
// of entries and the delivery threads crawl (a Stop then waits for minutes).
// The stacks of the hand-over are few, and are remembered as well.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "suppress_equal_addresses=0";
}
#endif

CallTrace::CallTrace(std::string name) : name_(std::move(name)) {
  std::lock_guard<std::mutex> lock(g_tracesMutex);
  g_traces.push_back(this);
}

CallTrace::~CallTrace() {
  std::lock_guard<std::mutex> lock(g_tracesMutex);
  g_traces.erase(std::remove(g_traces.begin(), g_traces.end(), this), g_traces.end());
}

void CallTrace::Begin(const char* text) {
  static const bool print = EnvFlag("VARNEL_FUZZ_TRACE");
  if (print) std::fprintf(stderr, "[fuzz] %s: %s\n", name_.c_str(), text);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_[next_ % kKept] = text;
    ++next_;
    ++calls_;
  }
  begun_.store(Ticks(std::chrono::steady_clock::now()));
}

void CallTrace::End(int32_t result) {
  const int64_t now = Ticks(std::chrono::steady_clock::now());
  const std::chrono::nanoseconds took(now - begun_.exchange(0));
  std::lock_guard<std::mutex> lock(mutex_);
  std::string& text = last_[(next_ + kKept - 1) % kKept];
  text += " -> " + std::to_string(result);
  static const bool print = EnvFlag("VARNEL_FUZZ_TRACE");
  if (print) std::fprintf(stderr, "[fuzz] %s: %s\n", name_.c_str(), text.c_str());
  if (took > slowest_) {
    slowest_ = took;
    slowestText_ = text;
  }
}

std::chrono::nanoseconds CallTrace::Running(std::chrono::steady_clock::time_point now) const {
  const int64_t begun = begun_.load();
  return std::chrono::nanoseconds(begun == 0 ? 0 : Ticks(now) - begun);
}

std::string CallTrace::Dump() const {
  // A crash inside Begin or End may hold the lock: a few tries, then without it.
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  for (int attempt = 0; attempt < 100 && !lock.try_lock(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto running = Running(std::chrono::steady_clock::now());
  std::string out = "  " + name_ + ": " + std::to_string(calls_) + " calls";
  if (running.count() != 0) {
    out += ", the last one running for " +
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(running).count()) +
           " ms";
  }
  out += "\n";
  const std::size_t kept = std::min<std::size_t>(next_, kKept);
  for (std::size_t i = next_ - kept; i < next_; ++i) out += "    " + last_[i % kKept] + "\n";
  return out;
}

void CallTrace::Print(std::FILE* out) const {
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  for (int attempt = 0; attempt < 100 && !lock.try_lock(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::fprintf(out, "  %s: %llu calls\n", name_.c_str(), static_cast<unsigned long long>(calls_));
  const std::size_t kept = std::min<std::size_t>(next_, kKept);
  for (std::size_t i = next_ - kept; i < next_; ++i) {
    std::fprintf(out, "    %s\n", last_[i % kKept].c_str());
  }
}

std::chrono::nanoseconds CallTrace::Slowest(std::string* text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (text != nullptr) *text = slowestText_;
  return slowest_;
}

void PrintAllTraces(std::FILE* out) {
  std::unique_lock<std::mutex> lock(g_tracesMutex, std::defer_lock);
  for (int attempt = 0; attempt < 100 && !lock.try_lock(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (const CallTrace* trace : g_traces) trace->Print(out);
}

std::string DumpAllTraces() {
  std::unique_lock<std::mutex> lock(g_tracesMutex, std::defer_lock);
  for (int attempt = 0; attempt < 100 && !lock.try_lock(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::string out;
  for (const CallTrace* trace : g_traces) out += trace->Dump();
  return out;
}

Watchdog::Watchdog(std::chrono::milliseconds limit) : limit_(limit) {
  if (!kSanitized) {
    for (int signal : {SIGSEGV, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, OnCrash);
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  __sanitizer_set_death_callback(OnSanitizerReport);
#endif
  thread_ = std::thread([this] { Loop(); });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (!kSanitized) {
    for (int signal : {SIGSEGV, SIGFPE, SIGILL, SIGABRT}) std::signal(signal, SIG_DFL);
  }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  __sanitizer_set_death_callback(nullptr);
#endif
}

void Watchdog::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; })) {
    const auto now = std::chrono::steady_clock::now();
    bool hung = false;
    {
      std::lock_guard<std::mutex> traces(g_tracesMutex);
      for (const CallTrace* trace : g_traces) hung = hung || trace->Running(now) > limit_;
    }
    if (hung) {
      std::fprintf(stderr, "\n[fuzz] a call has not returned within %lld ms; the last calls:\n%s",
                   static_cast<long long>(limit_.count()), DumpAllTraces().c_str());
      std::fflush(stderr);
      // VARNEL_FUZZ_HANG_PAUSE: seconds to attach a debugger before the abort.
      const uint64_t pause = EnvNumber("VARNEL_FUZZ_HANG_PAUSE", 0);
      if (pause != 0) {
        std::fprintf(stderr, "[fuzz] pausing %llu s before the abort\n",
                     static_cast<unsigned long long>(pause));
        wake_.wait_for(lock, std::chrono::seconds(pause), [this] { return stop_; });
      }
      std::signal(SIGABRT, SIG_DFL);
      std::abort();
    }
  }
}

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  return end != nullptr && *end == '\0' ? value : fallback;
}

bool EnvFlag(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' && std::string(text) != "0";
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace reliability
