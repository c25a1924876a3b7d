// Child processes on Windows: CreateProcessA with a pipe for the standard
// output, read by a thread of its own so that the child never blocks on it.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "support/process.h"

namespace testsupport {
namespace {

// One argument as the C run-time library of the child splits it again: quoted
// when it holds a blank or a quote (or is empty), backslashes doubled before a
// quote.
std::string QuoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

struct NoCase {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::toupper(static_cast<unsigned char>(x)) < std::toupper(static_cast<unsigned char>(y));
    });
  }
};

// The test's environment with the given variables replaced or added, as the
// block CreateProcessA takes: "NAME=value" strings, sorted by name without
// regard to case, ended by an empty one.
std::string EnvironmentBlock(const Environment& changes) {
  std::map<std::string, std::string, NoCase> variables;
  std::vector<std::string> hidden;  // "=C:=C:\..." entries: the current folder of each drive
  if (char* block = GetEnvironmentStringsA()) {
    for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
      const char* equals = std::strchr(entry + 1, '=');
      if (entry[0] == '=' || equals == nullptr) {
        hidden.emplace_back(entry);
      } else {
        variables[std::string(entry, equals)] = equals + 1;
      }
    }
    FreeEnvironmentStringsA(block);
  }
  for (const auto& [name, value] : changes) variables[name] = value;
  std::string text;
  for (const std::string& entry : hidden) text.append(entry).push_back('\0');
  for (const auto& [name, value] : variables) text.append(name + "=" + value).push_back('\0');
  text.push_back('\0');
  return text;
}

HANDLE InheritableNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileA("NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                     0, nullptr);
}

HANDLE InheritableCopy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return InheritableNul(GENERIC_WRITE);
  }
  return copy;
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

std::string TestBinDir() {
  if (const char* bin = std::getenv("VARNEL_TEST_BIN")) return bin;
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  return Folder(std::string(path, n));
}

std::string TestProgram(const std::string& name) { return TestBinDir() + "/" + name + ".exe"; }

struct ChildProcess::State {
  PROCESS_INFORMATION process{};
  bool started = false;
  bool waited = false;
  int status = -1;
  HANDLE output = nullptr;  // read end of the pipe
  std::thread reader;
  std::string text;
};

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const Environment& environment, Errors errors)
    : state_(std::make_unique<State>()) {
  std::string line = QuoteArgument(program);
  for (const std::string& argument : arguments) {
    line += ' ';
    line += QuoteArgument(argument);
  }
  std::string block = EnvironmentBlock(environment);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return;
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = InheritableNul(GENERIC_READ);
  startup.hStdOutput = write;
  startup.hStdError = errors == Errors::kDiscarded ? InheritableNul(GENERIC_WRITE)
                                                   : InheritableCopy(GetStdHandle(STD_ERROR_HANDLE));
  state_->started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                   block.data(), nullptr, &startup, &state_->process) != 0;
  CloseHandle(startup.hStdInput);
  CloseHandle(startup.hStdError);
  CloseHandle(write);  // the child's copy is the only writer left
  if (!state_->started) {
    CloseHandle(read);
    return;
  }
  state_->output = read;
  state_->reader = std::thread([state = state_.get()] {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(state->output, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      state->text.append(buffer, n);
    }
  });
}

ChildProcess::~ChildProcess() {
  Wait();
  if (state_->started) {
    CloseHandle(state_->output);
    CloseHandle(state_->process.hThread);
    CloseHandle(state_->process.hProcess);
  }
}

bool ChildProcess::Started() const { return state_->started; }

bool ChildProcess::CanInterrupt() { return false; }

bool ChildProcess::Interrupt() { return false; }

unsigned long ChildProcess::Id() const { return state_->started ? state_->process.dwProcessId : 0; }

int ChildProcess::Wait(std::chrono::milliseconds limit) {
  State& s = *state_;
  if (!s.started || s.waited) return s.status;
  s.waited = true;
  const DWORD milliseconds = static_cast<DWORD>(limit.count());
  if (WaitForSingleObject(s.process.hProcess, milliseconds) != WAIT_OBJECT_0) {
    TerminateProcess(s.process.hProcess, 1);
    WaitForSingleObject(s.process.hProcess, INFINITE);
  } else {
    DWORD code = 1;
    GetExitCodeProcess(s.process.hProcess, &code);
    s.status = static_cast<int>(code);
  }
  s.reader.join();  // the pipe has ended with the process
  // Text-mode line ends of the child's C library, as a POSIX program writes them.
  std::string text;
  for (std::size_t i = 0; i < s.text.size(); ++i) {
    if (!(s.text[i] == '\r' && i + 1 < s.text.size() && s.text[i + 1] == '\n')) text += s.text[i];
  }
  s.text = std::move(text);
  return s.status;
}

const std::string& ChildProcess::Output() const { return state_->text; }

bool HaveShell() { return false; }

int RunShell(const std::string&, std::string* output) {
  if (output != nullptr) output->clear();
  return -1;
}

}  // namespace testsupport
