/*
 * Finds a message box by polling the desktop's top-level windows, reads it by walking its child
 * controls, and closes it by posting the command its OK button would send. The enumerations pass
 * their search or result struct through the LPARAM to a callback, which fills it in. Nothing is
 * kept between calls: the window handle from the wait is what the caller passes on to the other
 * two.
 */
#include "support/message_box_win32.h"

#include <thread>

namespace testsupport {
namespace {

struct Search {
  const std::string* caption;
  DWORD process;
  HWND found = nullptr;
};

BOOL CALLBACK Consider(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  char className[32] = {}, caption[256] = {};
  GetClassNameA(window, className, sizeof className);
  GetWindowTextA(window, caption, sizeof caption);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // Visible: a box is created hidden, and shown once its controls are in place.
  if (IsWindowVisible(window) && std::string(className) == "#32770" &&
      *search->caption == caption && (search->process == 0 || search->process == process)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK ReadControl(HWND control, LPARAM param) {
  auto* content = reinterpret_cast<MessageBoxContent*>(param);
  char className[32] = {}, text[256] = {};
  GetClassNameA(control, className, sizeof className);
  GetWindowTextA(control, text, sizeof text);
  if (lstrcmpiA(className, "Button") == 0) {
    if (IsWindowVisible(control)) {
      ++content->buttons;
      if (GetDlgCtrlID(control) == IDOK) content->ok = true;
    }
  } else if (lstrcmpiA(className, "Static") == 0 && text[0] != '\0') {
    // The icon is a static control too, but without text, so it does not replace the message.
    // Texts are cut at 255 characters.
    content->text = text;
  }
  return TRUE;
}

}  // namespace

HWND WaitForMessageBox(const std::string& caption, DWORD process, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    Search search{&caption, process};
    EnumWindows(Consider, reinterpret_cast<LPARAM>(&search));
    // The time is checked after a search, so even a limit of 0 looks once.
    if (search.found != nullptr || std::chrono::steady_clock::now() > deadline) return search.found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

MessageBoxContent ReadMessageBox(HWND box) {
  MessageBoxContent content;
  content.owner = GetWindow(box, GW_OWNER);
  EnumChildWindows(box, ReadControl, reinterpret_cast<LPARAM>(&content));
  return content;
}

bool PressOk(HWND box, std::chrono::milliseconds limit) {
  // Posted, not sent, so this call returns at once and the loop below can enforce the limit.
  PostMessageA(box, WM_COMMAND, IDOK, 0);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (IsWindow(box)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace testsupport
