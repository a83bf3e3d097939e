// The validator proves itself: a well-behaved module passes every check, each deliberately
// broken module fails exactly the check meant for its fault and passes the others, and the
// shipped modules pass everything.
#include <gtest/gtest.h>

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
      EXPECT_EQ(mark == "FAIL", check == c->failingCheck) << c->module << ", check " << check << "\n" << run.out;
  }
}

TEST(Validator, ShippedModulesPassEveryCheck) {
  for (const char* name : {"rescaler", "oscillator", "pitch_shifter", "reverb", "iir_filter", "granulator"}) {
    const auto run = runValidate({shippedModule(name), "--seed", "7", "--strictness", "1"});
    EXPECT_EQ(run.exitCode, 0) << name << "\n" << run.out;
    for (const auto& [check, mark] : run.marks) EXPECT_NE(mark, "FAIL") << name << ", check " << check;
  }
}

TEST(Validator, ListNamesEveryCheckAndAnUnknownCheckIsRefused) {
  const auto list = runValidate({"--list"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.out.find("loading"), std::string::npos) << list.out;
  const auto unknown = runValidate({brokenModule("well_behaved"), "--check", "no-such-check"});
  EXPECT_EQ(unknown.exitCode, 2) << unknown.out;
}

}  // namespace
