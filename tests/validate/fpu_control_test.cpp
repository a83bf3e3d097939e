// The control words the fpu-state check sets and reads: each host mode is really in force
// after it is written, the sticky exception flags do not count as a change of mode, and a
// change is described by what it turned on or off. A broken module shows an MXCSR change
// through the whole validator; these cover what no broken module shows.
#include "validate/fpu_control.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using validate::FpuWords;

TEST(FpuControl, EveryHostModeIsInForceOnceWritten) {
  const FpuWords own = validate::readFpuWords();
  const auto modes = validate::hostFpuModes(own);
  ASSERT_EQ(modes.size(), 4u);
  for (const auto& mode : modes) {
    validate::writeFpuWords(mode.words);
    const FpuWords now = validate::readFpuWords();
    validate::writeFpuWords(own);
    EXPECT_TRUE(validate::sameMode(now, mode.words)) << mode.name;
  }
  for (size_t a = 0; a < modes.size(); ++a)
    for (size_t b = a + 1; b < modes.size(); ++b)
      EXPECT_FALSE(validate::sameMode(modes[a].words, modes[b].words))
          << modes[a].name << " / " << modes[b].name;
}

TEST(FpuControl, ChangesAreNamedAndStickyFlagsIgnored) {
  const FpuWords base{0x037F, 0x1F80};
  const struct {
    FpuWords after;
    bool sameMode;
    const char* named;  // a phrase the description must hold, or "" for none
  } cases[] = {
      {{0x037F, 0x1F80 | 0x3F}, true, ""},  // every exception flag raised
      {{0x037F, 0x9F80}, false, "flush-to-zero turned on"},
      {{0x037F, 0x1FC0}, false, "denormals-are-zero turned on"},
      {{0x037F, 0x7F80}, false, "rounding toward zero"},
      {{0x037F, 0x1E80}, false, "exception masks changed"},
      {{0x0F7F, 0x1F80}, false, "x87 control word 0x037F -> 0x0F7F (rounding toward zero)"},
      {{0x027F, 0x1F80}, false, "x87 control word 0x037F -> 0x027F (precision changed)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate::sameMode(base, c.after), c.sameMode) << c.named;
    const std::string text = validate::fpuChangeText(base, c.after);
    if (c.sameMode)
      EXPECT_EQ(text, "");
    else
      EXPECT_NE(text.find(c.named), std::string::npos) << text;
  }
}

}  // namespace
