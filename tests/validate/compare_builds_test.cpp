// The win32 DLLs, run under wine through the win32 module-script program, give the same output as
// the linux32 libraries for the determinism check's script. Needs the win32 tree built first
// (./dev.sh test builds both flavours before it runs the tests).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "validate_run.h"

namespace {

using validate_testing::runValidate;
using validate_testing::shippedModule;

bool exists(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

TEST(CompareBuilds, ShippedDllsUnderWineMatchTheLinuxLibraries) {
  const std::string program = std::string(WIN32_DIST_DIR) + "/tools/module_script.exe";
  ASSERT_TRUE(exists(program))
      << program
      << " is missing: build the win32 tree first (cmake --preset win32 && cmake --build "
         "--preset win32), as ./dev.sh test does";
  const char* const modules[] = {"rescaler", "oscillator", "pitch_shifter",
                                 "reverb",   "iir_filter", "granulator"};
  std::vector<std::string> args;
  for (const char* name : modules) args.push_back(shippedModule(name));
  for (const char* option :
       {"--compare", WIN32_DIST_DIR, "--check", "determinism", "--seed", "11", "--strictness", "1"})
    args.push_back(option);
  const auto run = runValidate(args);
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out.find("FAIL"), std::string::npos) << run.out;
  size_t matched = 0;
  for (size_t at = 0;
       (at = run.out.find("samples differing from the other build: 0\n", at)) != std::string::npos; ++at)
    ++matched;
  EXPECT_EQ(matched, std::size(modules)) << run.out;
}

}  // namespace
