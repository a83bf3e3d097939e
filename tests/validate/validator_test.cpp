// The validator proves itself: a well-behaved module passes every check, each deliberately
// broken module fails exactly the check meant for its fault and passes the others, and the
// shipped modules pass everything.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "validate_run.h"

namespace {

using validate_testing::brokenModule;
using validate_testing::runValidate;
using validate_testing::shippedModule;

TEST(Validator, WellBehavedModulePassesEveryCheck) {
  const auto run = runValidate({brokenModule("well_behaved"), "--seed", "1", "--strictness", "1"});
  EXPECT_EQ(run.exitCode, 0) << run.out;
  ASSERT_FALSE(run.marks.empty()) << run.out;
  for (const auto& [check, mark] : run.marks) EXPECT_NE(mark, "FAIL") << check << "\n" << run.out;
  EXPECT_NE(run.lastLine.find(" 0 failed"), std::string::npos) << run.out;
}

// Each broken module and the one check its fault must fail.
struct BrokenCase {
  const char* module;
  const char* failingCheck;
};

const BrokenCase kBrokenCases[] = {
    {"exports_look_alike", "exports"},
    {"descriptor_writes_reserved", "descriptor"},
    {"dispatcher_answers_unknown", "dispatcher"},
    {"leaks", "lifecycle"},
    {"allocates_in_process", "real-time-safety"},
    {"shares_state", "many-instances"},
    {"random_output", "determinism"},
    {"writes_past_block", "output-hygiene"},
    {"writes_input", "output-hygiene"},
    {"leaves_output_unwritten", "output-hygiene"},
    {"crashes_on_nan", "input-torture"},
    {"changes_mxcsr", "fpu-state"},
    {"never_sleeps", "status-and-sleep"},
    {"hangs", "soak"},
    {nullptr, nullptr},  // the end of the table
};

TEST(Validator, EachBrokenModuleFailsExactlyItsCheck) {
  for (const BrokenCase* c = kBrokenCases; c->module != nullptr; ++c) {
    const auto run = runValidate({brokenModule(c->module), "--seed", "1", "--strictness", "1"});
    EXPECT_EQ(run.exitCode, 1) << c->module << "\n" << run.out;
    ASSERT_EQ(run.marks.count(c->failingCheck), 1u) << c->module << "\n" << run.out;
    for (const auto& [check, mark] : run.marks)
      EXPECT_EQ(mark == "FAIL", check == c->failingCheck) << c->module << ", check " << check << "\n"
                                                          << run.out;
  }
}

TEST(Validator, ShippedModulesPassEveryCheck) {
  for (const char* name : {"rescaler", "oscillator", "pitch_shifter", "reverb", "iir_filter", "granulator"}) {
    const auto run = runValidate({shippedModule(name), "--seed", "7", "--strictness", "1"});
    EXPECT_EQ(run.exitCode, 0) << name << "\n" << run.out;
    for (const auto& [check, mark] : run.marks) EXPECT_NE(mark, "FAIL") << name << ", check " << check;
  }
}

// --compare with a native library: the same module passes, and a build whose output differs by
// a random lowest bit fails with how far and where it differs.
TEST(Validator, CompareHoldsOneLibraryAgainstAnother) {
  struct Case {
    const char* other;
    int exitCode;
    const char* said;
  };
  const Case cases[] = {
      {"well_behaved", 0, "samples differing from the other build: 0"},
      {"random_output", 1, "by up to 1 ulps"},
  };
  for (const Case& c : cases) {
    const auto run = runValidate({brokenModule("well_behaved"), "--compare", brokenModule(c.other), "--check",
                                  "determinism", "--seed", "4", "--strictness", "1"});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.other << "\n" << run.out;
    EXPECT_EQ(run.marks.at("determinism"), c.exitCode == 0 ? "ok" : "FAIL") << c.other << "\n" << run.out;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << c.other << "\n" << run.out;
  }
  const auto run = runValidate({brokenModule("well_behaved"), "--compare", brokenModule("random_output"),
                                "--check", "determinism", "--seed", "4", "--strictness", "1"});
  EXPECT_NE(run.out.find("pin 1 \"Out\", sample "), std::string::npos) << run.out;
}

TEST(Validator, ListNamesEveryCheckAndAnUnknownCheckIsRefused) {
  const auto list = runValidate({"--list"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.out.find("loading"), std::string::npos) << list.out;
  const auto unknown = runValidate({brokenModule("well_behaved"), "--check", "no-such-check"});
  EXPECT_EQ(unknown.exitCode, 2) << unknown.out;
}

// The native validator reads a win32 DLL's file for the exports check, and skips the checks that
// would load it, counting them apart from passes and failures.
TEST(Validator, Win32DllsPassTheExportsCheckAndSkipTheChecksThatLoad) {
  const std::string dll = std::string(WIN32_DIST_DIR) + "/rescaler.dll";
  struct stat s;
  ASSERT_EQ(stat(dll.c_str(), &s), 0)
      << "no win32 build at " << WIN32_DIST_DIR << ": build the win32 tree first";
  const auto exports = runValidate({dll, "--check", "exports", "--seed", "3"});
  EXPECT_EQ(exports.exitCode, 0) << exports.out;
  EXPECT_EQ(exports.marks.at("exports"), "ok") << exports.out;
  EXPECT_NE(exports.out.find("KERNEL32.dll"), std::string::npos) << exports.out;

  const auto all = runValidate({dll, "--seed", "3", "--strictness", "1"});
  EXPECT_EQ(all.exitCode, 0) << all.out;
  int skipped = 0;
  for (const auto& [check, mark] : all.marks) {
    EXPECT_NE(mark, "FAIL") << check << "\n" << all.out;
    skipped += mark == "skip";
  }
  EXPECT_GT(skipped, 0) << all.out;
  EXPECT_NE(all.lastLine.find(", " + std::to_string(skipped) + " skipped"), std::string::npos) << all.out;
}

}  // namespace
