// Windows without the extended Direct3D 9 interface: the program, the kit and
// the virtual camera in a folder with a d3d9.dll that has Direct3DCreate9 but
// not Direct3DCreate9Ex.  Windows takes the program's folder first; Wine does
// so for d3d9 when its per-program settings say "native" (for this program's
// name only, which no other test uses).  Parameter 126 is unavailable and
// refused with -1, whatever the value; the GDI live view works as before.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "support/process.h"
#include "support/sim_fixture.h"

namespace {

constexpr const char* kProgram = "no_d3d9ex_peer.exe";
constexpr const char* kWineProgramKey = "Software\\Wine\\AppDefaults\\no_d3d9ex_peer.exe";

class NoAcceleratedRenderer : public testsupport::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    HKEY key = nullptr;
    const std::string overrides = std::string(kWineProgramKey) + "\\DllOverrides";
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, overrides.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char native[] = "native";
    RegSetValueExA(key, "d3d9", 0, REG_SZ, reinterpret_cast<const BYTE*>(native), sizeof native);
    RegCloseKey(key);
  }
  void TearDown() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, kWineProgramKey);
    SimTest::TearDown();
  }
};

TEST_F(NoAcceleratedRenderer, ADirect3DWithoutTheExtendedInterfaceLeavesTheGdiView) {
  const std::string bin = testsupport::TestBinDir();
  const std::string dir = TempDir() + "/no-d3d9ex";
  std::filesystem::create_directories(dir);
  for (const char* file : {"VarnelSDK.dll", "QEL_USB_CMO.dll"}) {
    std::filesystem::copy_file(bin + "/" + file, dir + "/" + file);
  }
  std::filesystem::copy_file(bin + "/renderer_peer.exe", dir + "/" + kProgram);
  std::filesystem::copy_file(bin + "/stub-d3d9/d3d9.dll", dir + "/d3d9.dll");
  const testsupport::ProgramResult run = testsupport::RunProgram(
      dir + "/" + kProgram, {"live"}, {{"QEL_SIM_CAMERAS", "type=5"}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "init 1\nopen 0\navailable 0 0\nset1 -1\nset0 -1\nget 0 0\nstart 0\nstop 0\nclose 0\n");
}

}  // namespace
