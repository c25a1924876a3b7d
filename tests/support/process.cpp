/*
 * Builds on the system-specific process code: splits command lines, puts the emulator before a
 * test program, runs a program to its end and asks the shell for a tool.
 */
#include "support/process.h"

#include <cstdlib>
#include <sstream>

namespace testsupport {

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream split(text);
  for (std::string word; split >> word;) words.push_back(word);
  return words;
}

std::string TestProgramCommand(const std::string& name) {
  const char* emulator = std::getenv("VARNEL_TEST_EMULATOR");
  if (emulator == nullptr || *emulator == '\0') return TestProgram(name);
  return emulator + std::string(" ") + TestProgram(name);
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const Environment& environment, ChildProcess::Errors errors) {
  ChildProcess child(program, arguments, environment, errors);
  ProgramResult result;
  // Waiting comes first, since the output is complete only then.
  result.status = child.Wait();
  result.output = child.Output();
  return result;
}

bool HaveTool(const std::string& name) {
  if (!HaveShell()) return false;
  std::string quoted = "'";
  // Inside single quotes only the quote itself needs care: it closes, adds an escaped quote and
  // reopens, so a'b becomes 'a'\''b'.
  for (char c : name) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  return RunShell("command -v " + quoted + " >/dev/null 2>&1") == 0;
}

}  // namespace testsupport
