// The rules the exports check applies to names it reads from a library file: which exported
// names are look-alikes of an entry point, and which needed libraries every machine has. The
// win32 cases cannot be shown by a broken module of the native build, so they are tested here.
#include <gtest/gtest.h>

#include <string>

#include "validate/allowed_libraries.h"
#include "validate/entry_point_names.h"

namespace {

TEST(EntryPointNames, LookAlikesAreTiedToTheirEntryPointAndExactNamesAreNot) {
  const struct {
    const char* exported;
    const char* lookAlikeOf;  // null: an exact entry point, or nothing like one
  } cases[] = {
      {"makeModule", nullptr},
      {"getModuleProperties", nullptr},
      {"main", nullptr},
      {"MakeModule", "makeModule"},
      {"makemodule", "makeModule"},
      {"GETMODULEPROPERTIES", "getModuleProperties"},
      {"Main", "main"},
      {"_main", "main"},
      {"_makeModule", "makeModule"},
      {"_makeModule@16", "makeModule"},
      {"makeModule@16", "makeModule"},
      {"@makeModule@16", "makeModule"},
      {"makeModule@@16", "makeModule"},
      {"_getModuleProperties@8", "getModuleProperties"},
      {"?makeModule@@YAPAUModuleRecord@@HHP6AHPAU1@HHHPAXM@Z1@Z", "makeModule"},
      {"_Z10makeModuleiiPFiP12ModuleRecordiiiPvfES2_", "makeModule"},
      {"_MakeModule@16", "makeModule"},
      {"makeModuleEx", nullptr},
      {"makeModule@x", nullptr},
      {"make@", nullptr},
      {"@", nullptr},
      {"", nullptr},
      {"_ZN3foo10makeModuleEv", nullptr},
      {"DllMain", nullptr},
  };
  for (const auto& c : cases) {
    const char* found = validate::lookAlikeOf(c.exported);
    if (c.lookAlikeOf == nullptr)
      EXPECT_EQ(found, nullptr) << c.exported;
    else
      EXPECT_STREQ(found != nullptr ? found : "(none)", c.lookAlikeOf) << c.exported;
  }
}

TEST(AllowedLibraries, OnlyWhatEveryMachineOfThePlatformHas) {
  const struct {
    const char* name;
    bool windows;
    bool allowed;
  } cases[] = {
      {"KERNEL32.dll", true, true},
      {"msvcrt.dll", true, true},
      {"User32.DLL", true, true},
      {"ntdll.dll", true, true},
      {"api-ms-win-crt-runtime-l1-1-0.dll", true, true},
      {"libstdc++-6.dll", true, false},
      {"libgcc_s_dw2-1.dll", true, false},
      {"libwinpthread-1.dll", true, false},
      {"vcruntime140.dll", true, false},
      {"msvcp140.dll", true, false},
      {"somehelper.dll", true, false},
      {"libc.so.6", false, true},
      {"libm.so.6", false, true},
      {"libstdc++.so.6", false, true},
      {"libgcc_s.so.1", false, true},
      {"libfftw3f.so.3", false, false},
      {"KERNEL32.dll", false, false},
      {"libc.so.6", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(validate::whyNotSystemLibrary(c.name, c.windows).empty(), c.allowed)
        << c.name << (c.windows ? " (win32)" : " (linux32)");
}

// A sanitizer's runtime is not a system library, but the exports check only warns of it: it
// marks a debugging build.
TEST(AllowedLibraries, SanitizerRuntimesAreKnownAsSuch) {
  for (const char* name : {"libasan.so.8", "libubsan.so.1", "libtsan.so.2"}) {
    EXPECT_TRUE(validate::isSanitizerRuntime(name)) << name;
    EXPECT_FALSE(validate::whyNotSystemLibrary(name, false).empty()) << name;
  }
  for (const char* name : {"libc.so.6", "libasan-helper.so", "libfftw3f.so.3"})
    EXPECT_FALSE(validate::isSanitizerRuntime(name)) << name;
}

}  // namespace
