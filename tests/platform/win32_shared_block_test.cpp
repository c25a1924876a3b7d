// The block shared by the processes of one program image.  The kit's block is a
// section of VarnelSDK.dll; this test program links the same code, so the
// section is part of the program and its copies are the processes that share
// it.  The test starts itself with a flag that is handled before main().
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

// Exit codes of the child.
constexpr DWORD kChildOk = 0;
constexpr DWORD kChildNoBlock = 10;
constexpr DWORD kChildMismatch = 11;
constexpr DWORD kChildBadCommand = 12;

// The child's work, chosen by the words after the flag:
//   peer EXPECTED VALUE   word 0 holds EXPECTED; writes VALUE to word 1 and
//                         0x5A to the block's last byte
//   fresh                 the whole block is zero
DWORD RunChild(const char* command) {
  auto* block = static_cast<uint8_t*>(platform::AttachSharedBlock(kBlockSize));
  if (block == nullptr) return kChildNoBlock;
  auto* words = reinterpret_cast<volatile uint32_t*>(block);
  unsigned long expected = 0, value = 0;
  if (std::sscanf(command, " peer %lu %lu", &expected, &value) == 2) {
    if (words[kPeerWord] != expected) return kChildMismatch;
    words[kPeerAnswerWord] = static_cast<uint32_t>(value);
    block[kBlockSize - 1] = 0x5A;
    return kChildOk;
  }
  if (std::strncmp(command, " fresh", 6) == 0) {
    for (std::size_t i = 0; i < kBlockSize; ++i) {
      if (block[i] != 0) return kChildMismatch;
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

// Runs `program` with the child flag and `command`; its exit code, or a code
// that names what went wrong.
DWORD RunCopy(const std::string& program, const std::string& command) {
  std::string line = "\"" + program + "\" " + kChildFlag + " " + command;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start " << program << ": error " << GetLastError();
    return ~0u;
  }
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

TEST(Win32SharedBlock, HoldsAnyRecordUpTo256BytesAtOneAddress) {
  void* block = platform::AttachSharedBlock(148);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
  EXPECT_EQ(platform::AttachSharedBlock(1), block);
  EXPECT_EQ(platform::AttachSharedBlock(kBlockSize), block);
  EXPECT_EQ(platform::AttachSharedBlock(kBlockSize + 1), nullptr);
  platform::DetachSharedBlock(block, 148);
  EXPECT_EQ(platform::AttachSharedBlock(148), block) << "detach leaves the block in place";
}

TEST(Win32SharedBlock, AnotherProcessOfTheProgramSeesAndChangesTheSameBytes) {
  auto* block = static_cast<uint8_t*>(platform::AttachSharedBlock(kBlockSize));
  ASSERT_NE(block, nullptr);
  auto* words = reinterpret_cast<volatile uint32_t*>(block);
  const uint32_t token = (GetCurrentProcessId() << 12) ^ GetTickCount();
  words[kPeerWord] = token;
  words[kPeerAnswerWord] = 0;
  block[kBlockSize - 1] = 0;

  EXPECT_EQ(RunCopy(ThisProgram(), "peer " + std::to_string(token) + " " +
                                       std::to_string(token + 1)),
            kChildOk);
  EXPECT_EQ(words[kPeerAnswerWord], token + 1);
  EXPECT_EQ(block[kBlockSize - 1], 0x5A) << "the block is shared to its last byte";
}

// The block belongs to the image file: a copy of the program under another
// name starts from the zeros of its file, whatever this one holds.
TEST(Win32SharedBlock, AnotherImageStartsWithABlockOfZeros) {
  auto* words = static_cast<volatile uint32_t*>(platform::AttachSharedBlock(kBlockSize));
  ASSERT_NE(words, nullptr);
  words[kImageWord] = 0xA5A5A5A5u;

  char folder[MAX_PATH], copy[MAX_PATH];
  ASSERT_NE(GetTempPathA(sizeof folder, folder), 0u);
  ASSERT_NE(GetTempFileNameA(folder, "vsb", 0, copy), 0u);
  const std::string program = std::string(copy) + ".exe";
  DeleteFileA(copy);
  ASSERT_TRUE(CopyFileA(ThisProgram().c_str(), program.c_str(), FALSE)) << GetLastError();
  EXPECT_EQ(RunCopy(program, "fresh"), kChildOk);
  DeleteFileA(program.c_str());
}

}  // namespace
