// The block shared by the processes of one program image.  The kit's block is a
// section of VarnelSDK.dll; this test program links the same code, so the
// section is part of the program and its copies are the processes that share
// it.  The test starts itself with a flag that is handled before main().
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/win32/win32.h"

namespace {

constexpr std::size_t kBlockSize = 256;
constexpr char kChildFlag[] = "--shared-block-child";

// Words of the block used by the tests, so that tests of this program that run
// at the same time never meet.
constexpr int kPeerWord = 0;
constexpr int kPeerAnswerWord = 1;
constexpr int kImageWord = 2;

constexpr int kAddWord = 3;

// Exit codes of the child.
constexpr DWORD kChildOk = 0;
constexpr DWORD kChildNoBlock = 10;
constexpr DWORD kChildMismatch = 11;
constexpr DWORD kChildBadCommand = 12;

// One change of the block: reads a word, and writes or adds to it.
struct WordChange {
  std::size_t at;  // byte offset
  uint32_t value;
  enum { kRead, kWrite, kAdd } kind;
  bool inside = false;  // the word lies inside the block
};

bool ChangeWord(unsigned char* bytes, std::size_t size, void* context) {
  auto* change = static_cast<WordChange*>(context);
  change->inside = change->at + sizeof(uint32_t) <= size;
  if (!change->inside) return false;
  uint32_t value = 0;
  std::memcpy(&value, bytes + change->at, sizeof value);
  if (change->kind == WordChange::kRead) {
    change->value = value;
    return false;
  }
  value = change->kind == WordChange::kAdd ? value + change->value : change->value;
  std::memcpy(bytes + change->at, &value, sizeof value);
  return true;
}

uint32_t Read(void* block, std::size_t at) {
  WordChange change{at, 0, WordChange::kRead};
  const bool read = platform::ChangeSharedBlock(block, ChangeWord, &change) && change.inside;
  return read ? change.value : 0xDEADu;
}
bool Write(void* block, std::size_t at, uint32_t value) {
  WordChange change{at, value, WordChange::kWrite};
  return platform::ChangeSharedBlock(block, ChangeWord, &change) && change.inside;
}
bool Add(void* block, std::size_t at, uint32_t value) {
  WordChange change{at, value, WordChange::kAdd};
  return platform::ChangeSharedBlock(block, ChangeWord, &change) && change.inside;
}

// The child's work, chosen by the words after the flag:
//   peer EXPECTED VALUE   word 0 holds EXPECTED; writes VALUE to word 1 and
//                         0x5A to the block's last word
//   fresh                 the whole block is zero
//   add N                 adds 1 to word 3, N times
DWORD RunChild(const char* command) {
  void* block = platform::AttachSharedBlock(kBlockSize);
  if (block == nullptr) return kChildNoBlock;
  unsigned long expected = 0, value = 0;
  if (std::sscanf(command, " peer %lu %lu", &expected, &value) == 2) {
    if (Read(block, 4 * kPeerWord) != expected) return kChildMismatch;
    if (!Write(block, 4 * kPeerAnswerWord, static_cast<uint32_t>(value))) return kChildMismatch;
    return Write(block, kBlockSize - 4, 0x5A) ? kChildOk : kChildMismatch;
  }
  if (std::strncmp(command, " fresh", 6) == 0) {
    for (std::size_t at = 0; at < kBlockSize; at += 4) {
      if (Read(block, at) != 0) return kChildMismatch;
    }
    return kChildOk;
  }
  if (std::sscanf(command, " add %lu", &value) == 1) {
    for (unsigned long i = 0; i < value; ++i) {
      if (!Add(block, 4 * kAddWord, 1)) return kChildMismatch;
    }
    return kChildOk;
  }
  return kChildBadCommand;
}

// Before main(), so that the test framework never sees the child's arguments.
[[maybe_unused]] const bool g_childHandled = [] {
  const char* flag = std::strstr(GetCommandLineA(), kChildFlag);
  if (flag != nullptr) ExitProcess(RunChild(flag + sizeof kChildFlag - 1));
  return false;
}();

std::string ThisProgram() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  return std::string(path, n);
}

// Starts `program` with the child flag and `command`.
PROCESS_INFORMATION StartCopy(const std::string& program, const std::string& command) {
  std::string line = "\"" + program + "\" " + kChildFlag + " " + command;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
  }
  return process;
}

// Waits for a started copy: its exit code, or a code that names what went wrong.
DWORD FinishCopy(const PROCESS_INFORMATION& process) {
  if (process.hProcess == nullptr) return ~0u;
  DWORD code = ~0u;
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the child did not end";
    TerminateProcess(process.hProcess, 1);
  } else {
    GetExitCodeProcess(process.hProcess, &code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

DWORD RunCopy(const std::string& program, const std::string& command) {
  return FinishCopy(StartCopy(program, command));
}

TEST(Win32SharedBlock, HoldsAnyRecordUpTo256Bytes) {
  EXPECT_EQ(platform::AttachSharedBlock(kBlockSize + 1), nullptr);
  EXPECT_EQ(platform::AttachSharedBlock(0), nullptr);
  void* block = platform::AttachSharedBlock(148);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(Write(block, 144, 7));
  EXPECT_FALSE(Write(block, 145, 7)) << "a change sees the record's 148 bytes";
  platform::DetachSharedBlock(block, 148);
  EXPECT_FALSE(Write(block, 0, 1)) << "no change after detach";
  block = platform::AttachSharedBlock(kBlockSize);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Read(block, 144), 7u) << "detach leaves the block in place";
}

TEST(Win32SharedBlock, AnotherProcessOfTheProgramSeesAndChangesTheSameBytes) {
  void* block = platform::AttachSharedBlock(kBlockSize);
  ASSERT_NE(block, nullptr);
  const uint32_t token = (GetCurrentProcessId() << 12) ^ GetTickCount();
  ASSERT_TRUE(Write(block, 4 * kPeerWord, token));
  ASSERT_TRUE(Write(block, 4 * kPeerAnswerWord, 0));
  ASSERT_TRUE(Write(block, kBlockSize - 4, 0));

  EXPECT_EQ(RunCopy(ThisProgram(), "peer " + std::to_string(token) + " " +
                                       std::to_string(token + 1)),
            kChildOk);
  EXPECT_EQ(Read(block, 4 * kPeerAnswerWord), token + 1);
  EXPECT_EQ(Read(block, kBlockSize - 4), 0x5Au) << "the block is shared to its last byte";
}

// The block belongs to the image file: a copy of the program under another
// name starts from the zeros of its file, whatever this one holds.
TEST(Win32SharedBlock, AnotherImageStartsWithABlockOfZeros) {
  void* block = platform::AttachSharedBlock(kBlockSize);
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(Write(block, 4 * kImageWord, 0xA5A5A5A5u));

  char folder[MAX_PATH], copy[MAX_PATH];
  ASSERT_NE(GetTempPathA(sizeof folder, folder), 0u);
  ASSERT_NE(GetTempFileNameA(folder, "vsb", 0, copy), 0u);
  const std::string program = std::string(copy) + ".exe";
  DeleteFileA(copy);
  ASSERT_TRUE(CopyFileA(ThisProgram().c_str(), program.c_str(), FALSE)) << GetLastError();
  EXPECT_EQ(RunCopy(program, "fresh"), kChildOk);
  DeleteFileA(program.c_str());
}

// Changes of two threads here and of another process at the same time: none
// is lost.
TEST(Win32SharedBlock, ChangesOfThreadsAndOfAnotherProcessAreNeverLost) {
  constexpr int kAdds = 2000;
  void* block = platform::AttachSharedBlock(kBlockSize);
  ASSERT_NE(block, nullptr);
  const uint32_t before = Read(block, 4 * kAddWord);
  const PROCESS_INFORMATION child = StartCopy(ThisProgram(), "add " + std::to_string(kAdds));
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([block] {
      for (int i = 0; i < kAdds; ++i) Add(block, 4 * kAddWord, 1);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(FinishCopy(child), kChildOk);
  EXPECT_EQ(Read(block, 4 * kAddWord), before + 3 * kAdds);
}

}  // namespace
