// The main function of the test programs on Windows.  The tests run on a
// thread of their own; before the process ends, main waits (at most a few
// seconds) until every other thread of the process has ended, GoogleTest's
// helper threads included: each thread that reports a result gets a thread of
// GoogleTest's that waits for it to end.  Wine (8.0, 32-bit) can crash in its
// own signal handling when it ends a process whose threads are still blocked in
// a wait, so that a test that passed would count as crashed.
#include <gtest/gtest.h>
#include <windows.h>
// (after windows.h, which it needs)
#include <tlhelp32.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Threads of this process other than the calling one; -1 when unknown.
int OtherThreads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  const DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  int result = 1;
  std::thread tests([&] {
    testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  });
  tests.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int others = 0;
  while ((others = OtherThreads()) > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (others > 0) std::fprintf(stderr, "test main: %d threads still running at exit\n", others);
  return result;
}
