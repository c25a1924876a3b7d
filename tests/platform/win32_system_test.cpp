// Modules and the message box on Windows.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/win32/win32.h"
#include "support/message_box_win32.h"

namespace {

TEST(Win32Modules, TheSystemDirect3DOffersTheExtendedInterface) {
  void* d3d9 = platform::LoadModule("d3d9.dll");
  ASSERT_NE(d3d9, nullptr);
  EXPECT_NE(platform::ModuleSymbol(d3d9, "Direct3DCreate9Ex"), nullptr);
  EXPECT_NE(platform::ModuleSymbol(d3d9, "Direct3DCreate9"), nullptr);
  // One letter more than a real export: the lookup must match the whole name, not just its
  // beginning.
  EXPECT_EQ(platform::ModuleSymbol(d3d9, "Direct3DCreate9Exx"), nullptr);
  // The name in another case is the same module.
  void* again = platform::LoadModule("D3D9.DLL");
  EXPECT_EQ(again, d3d9);
  // Both loads gave the same pointer, yet each is paired with its own free.
  platform::FreeModule(again);
  platform::FreeModule(d3d9);
}

TEST(Win32Modules, MissingModulesAndSymbolsAreNull) {
  EXPECT_EQ(platform::LoadModule("NoSuchModule.dll"), nullptr);
  EXPECT_EQ(platform::LoadModule(nullptr), nullptr);
  EXPECT_EQ(platform::ModuleSymbol(nullptr, "Direct3DCreate9Ex"), nullptr);
  void* kernel = platform::LoadModule("kernel32.dll");
  // Stops here on null, because the next check would then pass for the wrong reason: a null module
  // gives a null symbol too.
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(platform::ModuleSymbol(kernel, nullptr), nullptr);
  platform::FreeModule(kernel);
  // Nothing to compare here: the test passes if freeing null simply returns.
  platform::FreeModule(nullptr);
}

// The box is modal: it is shown on a thread of its own, read through its
// window and closed with its OK button.
TEST(Win32MessageBox, ShowsTheTextUnderTheCaptionWithOnlyAnOkButtonAndNoOwner) {
  const char* caption = "VarnelSDK DLL";
  // Atomic because the showing thread writes it while this thread polls it.
  std::atomic<bool> returned{false};
  std::thread shower([&] {
    platform::ShowMessageBox("Error: QEL_USB_CMO.dll is missing!", caption);
    returned = true;
  });

  const HWND box = testsupport::WaitForMessageBox(caption, GetCurrentProcessId(),
                                                  std::chrono::seconds(30));
  if (box == nullptr) {
    ADD_FAILURE() << "no message box appeared";
    shower.detach();  // ending the process ends the thread
    return;
  }
  const testsupport::MessageBoxContent content = testsupport::ReadMessageBox(box);
  EXPECT_EQ(content.owner, nullptr);
  EXPECT_EQ(content.text, "Error: QEL_USB_CMO.dll is missing!");
  EXPECT_EQ(content.buttons, 1);
  EXPECT_TRUE(content.ok);
  // Has to be read before OK is pressed; after that the flag may turn true at any moment.
  EXPECT_FALSE(returned) << "the box returns only when it is closed";

  EXPECT_TRUE(testsupport::PressOk(box, std::chrono::seconds(30)));
  // The press and the return of the call happen on different threads, so the flag can lag behind.
  // Polling limits the wait to 30 seconds, which a plain join could not.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!returned && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(returned) << "the box did not close";
  // Setting the flag is the thread's last statement, so this join has next to nothing left to wait
  // for.
  shower.join();
}

}  // namespace
