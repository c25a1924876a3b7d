// Loading modules by their Windows names.  The probe modules are built by this
// folder's CMakeLists.txt: some beside the test programs (beside the kit, when
// the kit is linked into the program), some only in the folder "platform-path",
// which the helper gets as its library search path.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "helper_process.h"
#include "platform/platform.h"

namespace {

using platform_test::BinDir;
using platform_test::Helper;
using platform_test::HelperPath;

struct LoadCase {
  const char* windowsName;
  const char* loaded;  // the probe's variant, or "null"
};

const LoadCase kLoadCases[] = {
    {"PlatProbe.dll", "beside"},          // libPlatProbe.so
    {"PlatProbe.DLL", "beside"},          // the suffix in any case
    {"PlatProbe.Dll", "beside"},
    {"PlatProbe", "beside"},              // Windows adds the missing ".dll"
    {"PlatCase.dll", "as given"},         // libPlatCase.so before libplatcase.so
    {"PLATCASE.DLL", "lower"},            // no libPLATCASE.so: libplatcase.so
    {"PlatOrder.dll", "beside lower"},    // beside the kit, in either case, before the search path
    {"PlatPathOnly.dll", "path only"},    // not beside the kit: the normal search path
    {"NoSuchModule.dll", "null"},
    {".dll", "null"},
    {"platform-path/PlatProbe.dll", "null"},  // a Windows path means nothing here
};

void ExpectLoadCases(Helper& helper) {
  for (const LoadCase& c : kLoadCases) {
    EXPECT_EQ(helper.Ask(std::string("load ") + c.windowsName), c.loaded) << c.windowsName;
  }
}

const std::string kSearchPath = "LD_LIBRARY_PATH=" + BinDir() + "/platform-path";

TEST(LoadModule, MapsTheWindowsNameAndLooksBesideTheKitFirst) {
  Helper helper(HelperPath(), {kSearchPath});
  ExpectLoadCases(helper);
}

// The kit's folder is that of its file, not of the name the program was started
// by: here a symbolic link in another folder, and a bare name as a shell passes
// for a program that it found on its search path.
TEST(LoadModule, FindsTheKitFolderWhateverTheProgramWasStartedBy) {
  char folder[] = "/tmp/varnel-platform-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string link = std::string(folder) + "/helper";
  ASSERT_EQ(symlink(HelperPath().c_str(), link.c_str()), 0);
  {
    Helper helper(link, {kSearchPath}, "platform_helper");
    ExpectLoadCases(helper);
  }
  unlink(link.c_str());
  rmdir(folder);
}

// With the kit as a shared library, "beside the kit" is beside that library,
// wherever the program is.
TEST(LoadModule, LooksBesideTheKitLibraryNotTheProgram) {
  Helper helper(HelperPath(), {kSearchPath});
  const std::string library = BinDir() + "/platform-kit/libplatform_kit_probe.so";
  EXPECT_EQ(helper.Ask("kitload " + library + " PlatKitOnly.dll"), "kit folder");
  EXPECT_EQ(helper.Ask("kitload " + library + " PlatProbe.dll"), "path");
}

TEST(LoadModule, SymbolsAndFreeing) {
  // The test program is the kit here: the probe beside it is found directly.
  void* module = platform::LoadModule("PlatProbe.dll");
  ASSERT_NE(module, nullptr);
  auto variant =
      reinterpret_cast<const char* (*)()>(platform::ModuleSymbol(module, "PlatformProbeVariant"));
  ASSERT_NE(variant, nullptr);
  EXPECT_STREQ(variant(), "beside");
  EXPECT_EQ(platform::ModuleSymbol(module, "NoSuchSymbol"), nullptr);
  EXPECT_EQ(platform::ModuleSymbol(nullptr, "PlatformProbeVariant"), nullptr);
  EXPECT_EQ(platform::ModuleSymbol(module, nullptr), nullptr);
  EXPECT_EQ(platform::LoadModule(nullptr), nullptr);
  platform::FreeModule(module);
  platform::FreeModule(nullptr);
}

}  // namespace
