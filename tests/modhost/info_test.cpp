// modhost info and the command line's own conventions.
#include <fstream>
#include <regex>

#include "modhost_run.h"
#include "support/module_paths.h"

namespace testing_support {
namespace {

using Info = ModhostTest;
using CommandLine = ModhostTest;

// True when the pattern covers a whole line, from the start of the text or a newline to the next
// newline or the end. The pattern is a regular expression, so callers escape dots, stars and
// brackets meant literally.
bool hasLine(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex("(^|\n)" + pattern + "(\n|$)"));
}

TEST_F(Info, ShowsTheDescriptorAndThePinTable) {
  const RunResult r = run({"info", "rescaler"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The description belongs on stdout alone, so that it can be piped without stray messages.
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(hasLine(r.out, "name: +Rescaler")) << r.out;
  EXPECT_TRUE(hasLine(r.out, "id: +\"Fennick Rescaler v1.0\"")) << r.out;
  EXPECT_TRUE(hasLine(r.out, "generation: 2230")) << r.out;
  // The about text, one line of output per line of text.
  EXPECT_TRUE(hasLine(r.out, " +Out Low - Out High range\\.")) << r.out;
  EXPECT_TRUE(hasLine(r.out, " +In High = 5")) << r.out;
  // index, label, direction, type, default; the signal pins marked.
  EXPECT_TRUE(hasLine(r.out, " +0\\* Input +input +audio +0 V")) << r.out;
  // The escaped star is the signal mark straight after the index; a setting's row has a blank in
  // that place, hence the two blanks after 2 and 5.
  EXPECT_TRUE(hasLine(r.out, " +1\\* Output +output +audio +0 V")) << r.out;
  EXPECT_TRUE(hasLine(r.out, " +2  In Low +setting +number +-5")) << r.out;
  EXPECT_TRUE(hasLine(r.out, " +5  Out High +setting +number +10")) << r.out;
}

TEST_F(Info, ListsTheEntriesOfListPinsWithTheValuesTheyStore) {
  const RunResult r = run({"info", probePath(2230)});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A list's default shows the stored number and then the entry it stands for: 1 is b, which fits
  // a storing 0 and c storing 2.
  EXPECT_TRUE(hasLine(r.out, " +3  Choice +setting +list +1 \\(b\\)")) << r.out;
  EXPECT_TRUE(hasLine(r.out, " +\"a\" +stores 0")) << r.out;
  EXPECT_TRUE(hasLine(r.out, " +\"c\" +stores 2")) << r.out;
  EXPECT_TRUE(hasLine(r.out, " +4  Toggle +setting +switch +1")) << r.out;
}

TEST_F(Info, ValuedListsShowTheirStoredNumbers) {
  const RunResult r = run({"info", modulePath("oscillator")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(hasLine(r.out, " +1  Waveform +input +list +1 \\(Sin\\)")) << r.out;
  // Sin stores 1 and Square 6: the number shown is the one that goes into the pin.
  EXPECT_TRUE(hasLine(r.out, " +\"Square\" +stores 6")) << r.out;
  EXPECT_TRUE(hasLine(r.out, " +3\\* Signal Out +output +audio +0 V")) << r.out;
}

TEST_F(Info, ModuleTextsFromTheWindowsCodePageAreShownInUtf8) {
  // The granulator's about text writes its degrees with the code page's byte 0xBA.
  const RunResult r = run({"info", "granulator"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The degree mark's byte 0xBA becomes the two bytes C2 BA in UTF-8.
  EXPECT_NE(r.out.find("Range: 0 (for 0\xC2\xBA) to 10 (for 180\xC2\xBA)"), std::string::npos) << r.out;
  // In correct output C2 stands between the 0 and BA, so this pair of bytes can only appear if the
  // text went out unconverted.
  EXPECT_EQ(r.out.find("0\xBA"), std::string::npos) << "a raw code-page byte reached the terminal";
}

TEST_F(CommandLine, HelpGoesToStdoutAndUsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* where;  // "out" or "err": where the text goes
    const char* text;
  };
  // Help that was asked for succeeds on stdout; a command line that cannot be used exits with 2
  // and explains itself on stderr. Having no arguments at all belongs to the second kind.
  const Case cases[] = {
      {{"--help"}, 0, "out", "info"},
      {{"--help"}, 0, "out", "Run 'modhost COMMAND --help'"},
      {{"render", "--help"}, 0, "out", "--tail"},
      {{"render", "--help"}, 0, "out", "\nExample:\n  modhost render "},
      {{"info", "--help"}, 0, "out", "LIB"},
      {{}, 2, "err", "subcommand"},
      {{"play", "rescaler"}, 2, "err", "unknown command 'play'"},
      {{"info"}, 2, "err", "LIB is required (see modhost info --help)"},
      {{"render", "rescaler", "--speed", "2", "-o", "x.wav"}, 2, "err", "--speed"},
      {{"render", "rescaler", "--block", "x", "-o", "x.wav"}, 2, "err", "(see modhost render --help)"},
  };
  for (const Case& c : cases) {
    const RunResult r = run(c.args);
    // Picks the stream the text is expected on; the same text on the other stream fails.
    const std::string& shown = std::string(c.where) == "out" ? r.out : r.err;
    // The case without arguments has no first word, so it is named by hand instead of indexing an
    // empty vector.
    EXPECT_EQ(r.exitCode, c.exitCode) << (c.args.empty() ? "(no arguments)" : c.args[0]) << "\n" << r.err;
    EXPECT_NE(shown.find(c.text), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace testing_support
