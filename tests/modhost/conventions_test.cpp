// modhost's conventions: a tail that lasts until the chain is quiet, repeatable renders through
// a seed, the progress bar on a terminal of any width, -q, list, info --json, --version and the
// numbering of modules that appear twice in a chain.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <regex>

#include "modhost_run.h"
#include "support/module_paths.h"

namespace testing_support {
namespace {

using Conventions = ModhostTest;

// Gives the text of capture group 1 at the first match, or an empty string when nothing matches.
// Callers assert that the result is not empty before using it, so a changed message fails there
// with the whole output shown.
std::string firstMatch(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? std::string(m[1]) : std::string();
}

// Opens the master side of a pseudo-terminal and closes it at once; O_NOCTTY keeps the probe from
// becoming the process's controlling terminal. Tests that need a terminal skip themselves when
// this is false, and the -q test leaves out only its terminal half.
bool havePseudoTerminals() {
  const int probe = posix_openpt(O_RDWR | O_NOCTTY);
  if (probe < 0) return false;
  close(probe);
  return true;
}

// Only the chain and its length: the render lambda puts the command before these words and the
// seed and output file after them. The three Var pins are what make two renders differ.
const std::vector<std::string> kGranulatorWithVariation = {
    "oscillator",       ":",         "granulator", "Pitch Var=5", "Grain Size Var=5",
    "Grain Rate Var=5", "--seconds", "0.5"};

TEST_F(Conventions, TailAutoEndsWhenTheReverbSleepsOrIdlesAndNothingChangesAfter) {
  std::vector<float> impulse(1024, 0.0f);
  // One nonzero sample at frame 0, so whatever sounds after the file ends is the reverb's own
  // ringing.
  impulse[0] = 0.5f;
  writeSound("impulse.wav", 44100, 1, impulse);
  // The same patch with a long fixed tail is the truth: the automatic tail must be a prefix of
  // it, and everything the fixed tail renders after that prefix must hold the prefix's last frame.
  // An impulse into the reverb: it rings, fades and asks to sleep. A level the rescaler holds
  // Static into the reverb without sleep mode: it rings, settles and idles, its outputs
  // reported Changed, not Streaming.
  const struct {
    const char* what;
    std::vector<std::string> patch;
    // Frames past the input that the automatic tail must exceed, so that a tail cut off at once
    // cannot pass as a quiet chain.
    long minimumTail;
  } cases[] = {
      {"sleeps", {"reverb", "-i", "impulse.wav"}, 44100 / 2},
      {"idles",
       {"rescaler", "Out Low=0", "Out High=1", ":", "reverb", "Use Sleep Mode?=No", "--seconds", "0.1"},
       44100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> automaticArgs = {"render"}, fixedArgs = {"render"};
    automaticArgs.insert(automaticArgs.end(), c.patch.begin(), c.patch.end());
    fixedArgs.insert(fixedArgs.end(), c.patch.begin(), c.patch.end());
    automaticArgs.insert(automaticArgs.end(), {"--tail", "auto", "-o", "auto.wav"});
    // Only the fixed render is quiet: the automatic one must print its summary, because the length
    // of the tail is read from it.
    fixedArgs.insert(fixedArgs.end(), {"--tail", "20", "-o", "fixed.wav", "-q"});
    const RunResult automatic = run(automaticArgs), fixed = run(fixedArgs);
    ASSERT_EQ(automatic.exitCode, 0) << automatic.err;
    ASSERT_EQ(fixed.exitCode, 0) << fixed.err;
    // The words in brackets are part of the match, so a tail that ended at the cap, which is
    // reported as capped by --tail-max, is not accepted here.
    const std::string tail = firstMatch(automatic.err, "tail ([0-9.]+) s \\(until every module was quiet\\)");
    ASSERT_FALSE(tail.empty()) << automatic.err;
    const Sound a = readSound("auto.wav"), f = readSound("fixed.wav");
    // The fixed file is the input plus exactly 20 s, so taking away 882000 frames leaves the
    // input's length for both patches, whether it came from a file or from --seconds.
    const long input = f.frames() - 20 * 44100;
    ASSERT_GT(a.frames(), input + c.minimumTail) << "the reverb rings for a while";
    // The automatic tail must end before the fixed one does, or the second loop below would have
    // no frames to compare.
    ASSERT_LT(a.frames(), f.frames());
    // The summary gives three decimals, so half a millisecond is the most that rounding can take
    // away.
    EXPECT_NEAR(std::stod(tail), static_cast<double>(a.frames() - input) / 44100.0, 0.0005)
        << "the summary says how long the tail was";
    // Samples are compared for exact equality: ending the tail early must not change a single
    // value already rendered. ASSERT stops at the first difference instead of reporting thousands.
    for (long i = 0; i < a.frames(); ++i)
      for (int ch = 0; ch < 2; ++ch) ASSERT_EQ(a.at(i, ch), f.at(i, ch)) << "frame " << i;
    // Past the automatic end each frame of the fixed render must equal the last automatic frame,
    // which shows that stopping there lost nothing.
    for (long i = a.frames(); i < f.frames(); ++i)
      for (int ch = 0; ch < 2; ++ch)
        ASSERT_EQ(f.at(i, ch), a.at(a.frames() - 1, ch)) << "frame " << i << " moved";
  }
}

TEST_F(Conventions, TailAutoWaitsForAModuleThatReportsStreaming) {
  // Without sleep mode the reverb fed by a file that has ended still reports its outputs
  // Streaming, so however still they stand it is not idle: the tail lasts until the cap.
  std::vector<float> impulse(1024, 0.0f);
  // The same impulse as in the test above, but here it comes from a file with sleep mode off, the
  // pairing that test leaves out.
  impulse[0] = 0.5f;
  writeSound("impulse.wav", 44100, 1, impulse);
  const RunResult r = run({"render", "reverb", "Use Sleep Mode?=No", "-i", "impulse.wav", "--tail", "auto",
                           "--tail-max", "2", "-o", "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("tail 2.000 s (capped by --tail-max)"), std::string::npos) << r.err;
  // The 1024 frames of the file plus 2 s at 44100 Hz make 89224 frames.
  EXPECT_EQ(readSound("out.wav").frames(), 1024 + 2 * 44100);
}

TEST_F(Conventions, TailAutoStopsAtTheCapWhileAModuleStreams) {
  // The oscillator streams for ever, so the tail lasts exactly --tail-max.
  const RunResult r = run({"render", "oscillator", ":", "reverb", "--rate", "8000", "--seconds", "0.25",
                           "--tail", "auto", "--tail-max", "0.5", "-o", "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("tail 0.500 s (capped by --tail-max)"), std::string::npos) << r.err;
  // At 8000 Hz the 0.25 s render is 2000 frames and the 0.5 s cap adds 4000.
  EXPECT_EQ(readSound("out.wav").frames(), 6000);
}

TEST_F(Conventions, ASeedMakesTheGranulatorsVariationsRepeatable) {
  // Returns the run, for its messages, together with the sound it wrote. The exit code is checked
  // with EXPECT because ASSERT returns without a value, which a lambda returning a pair cannot do.
  const auto render = [&](const std::vector<std::string>& extra, const std::string& file) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), kGranulatorWithVariation.begin(), kGranulatorWithVariation.end());
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-o", file});
    const RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return std::make_pair(r, readSound(file));
  };
  const auto [first, seven] = render({"--seed", "7"}, "a.wav");
  const auto [second, sevenAgain] = render({"--seed", "7"}, "b.wav");
  const auto [third, eight] = render({"--seed", "8"}, "c.wav");
  // The semicolon is part of the search so that a seed such as 70 would not match.
  EXPECT_NE(first.err.find("seed 7;"), std::string::npos) << first.err;
  EXPECT_EQ(seven.samples, sevenAgain.samples) << "the same seed, the same grains";
  EXPECT_NE(seven.samples, eight.samples) << "another seed, other grains";

  // Without --seed one is picked and shown; giving it back repeats the render.
  const auto [picked, unseeded] = render({}, "d.wav");
  // The picked seed is taken from the text shown to the user, so the replay below also proves that
  // the printed number is complete enough to repeat the render.
  const std::string seed = firstMatch(picked.err, "seed ([0-9]+);");
  ASSERT_FALSE(seed.empty()) << picked.err;
  const auto [replayed, replay] = render({"--seed", seed}, "e.wav");
  EXPECT_EQ(unseeded.samples, replay.samples) << "seed " << seed;
}

TEST_F(Conventions, TheBarFitsTheTerminalAndIsErasedBeforeTheSummary) {
  if (!havePseudoTerminals()) GTEST_SKIP() << "no pseudo-terminals here";
  // At 12 and 30 columns only the width, the erasing and the percentage are checked; from 60
  // columns on the full set of figures must appear.
  for (int columns : {12, 30, 60, 200}) {
    SCOPED_TRACE("columns " + std::to_string(columns));
    const RunResult r = runOnTerminal(
        {"render", "oscillator", "--seconds", "200", "--block", "64", "-o", "out.wav"}, columns);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Splits the terminal's output: what stands before the summary is the bar with its erasure.
    const size_t summary = r.err.find("out.wav: 200.000 s");
    ASSERT_NE(summary, std::string::npos) << r.err;
    const std::string bar = r.err.substr(0, summary);
    // A search from the end that may only match at position 0 is a test for how the text starts:
    // the first drawing begins with a carriage return.
    ASSERT_EQ(bar.rfind("\r", 0), 0u) << bar;
    // Erasing means going back to the line's start, writing blanks over the bar and going back
    // again, so the summary starts on a clean line.
    EXPECT_TRUE(std::regex_search(bar, std::regex("\r +\r$"))) << "erased: " << bar;
    EXPECT_EQ(bar.find('\n'), std::string::npos) << bar;
    size_t drawings = 0;
    // Walks the pieces between carriage returns, starting after the first one. When no return is
    // left, find gives npos, min cuts it to the text's length, and end + 1 then passes the size
    // and ends the loop.
    for (size_t start = 1; start <= bar.size();) {
      const size_t end = std::min(bar.find('\r', start), bar.size());
      // Strictly less than the width: text that fills the last column can make a terminal wrap,
      // and a carriage return would then go back to the wrong line.
      EXPECT_LT(static_cast<int>(end - start), columns)
          << "too wide: \"" << bar.substr(start, end - start) << "\"";
      // Only pieces with a percentage count as drawings; the blanks that erase the bar do not.
      drawings += bar.substr(start, end - start).find('%') != std::string::npos;
      start = end + 1;
    }
    EXPECT_GT(drawings, 0u) << bar;
    if (columns >= 60) {
      EXPECT_TRUE(
          std::regex_search(bar, std::regex("\\[[#.]+\\] +[0-9]+% [0-9.]+s ETA [0-9.]+s peak -?[0-9.]+ dB")))
          << "bar, share, elapsed time, time left and peak: " << bar;
      // Half of full scale is 20 * log10(0.5) = -6.02 dB, shown with one decimal.
      EXPECT_NE(bar.find("peak -6.0 dB"), std::string::npos)
          << "the oscillator swings 5 V, half of full scale: " << bar;
    }
  }
}

TEST_F(Conventions, CtrlCErasesTheBarAndLeavesNoFileBehind) {
  if (!havePseudoTerminals()) GTEST_SKIP() << "no pseudo-terminals here";
  // The render is 3000 s long in blocks of 16 frames so that it is still running when it is
  // interrupted.
  const RunResult r = runOnTerminal(
      {"render", "oscillator", "--seconds", "3000", "--block", "16", "-o", "out.wav"}, 80, true);
  // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("^\r.*\r +\r$")))
      << "drawn, then erased, and nothing more: " << r.err;
  // The whole listing is compared, so a leftover under whatever name fails the test, not just
  // out.wav.
  EXPECT_EQ(files(), std::vector<std::string>{}) << "no output and no temporary file";
}

TEST_F(Conventions, QuietShowsOnlyErrors) {
  std::vector<float> stereo(200, 0.1f);
  writeSound("stereo.wav", 44100, 2, stereo);
  const std::vector<std::string> render = {"render", "rescaler", "-i", "stereo.wav", "-o", "out.wav", "-q"};
  const RunResult quiet = run(render);
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "") << "no note, no summary";
  EXPECT_EQ(quiet.out, "");
  if (havePseudoTerminals()) {
    // The same command with a terminal attached, where a bar could be drawn; the first run had no
    // terminal.
    const RunResult onTerminal = runOnTerminal(render, 80);
    EXPECT_EQ(onTerminal.exitCode, 0);
    EXPECT_EQ(onTerminal.err, "") << "no bar";
  }
  // A wrong pin name is a usage error, exit code 2, and its message must get through although -q
  // is given.
  const RunResult failing = run({"render", "rescaler", "Nope=1", "-o", "out.wav", "-q"});
  EXPECT_EQ(failing.exitCode, 2);
  EXPECT_NE(failing.err.find("has no pin 'Nope'"), std::string::npos) << "errors still show: " << failing.err;
}

TEST_F(Conventions, ListShowsEachModuleWithItsGenerationAndLibrary) {
  const RunResult r = run({"list"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const struct {
    const char* module;
    const char* generation;
  } cases[] = {{"rescaler", "2230"}, {"reverb", "2210"}, {"oscillator", "2080"}, {"iir_filter", "legacy"}};
  for (const auto& c : cases) {
    // Without the multiline option ^ matches only at the start of the whole text, so a newline is
    // accepted in its place. The blank after the name keeps out longer names that start alike, and
    // the outer group does not capture, which leaves the line as group 1.
    const std::string line = firstMatch(r.out, std::string("(?:^|\n)(") + c.module + " [^\n]*)");
    ASSERT_FALSE(line.empty()) << c.module << " missing from\n" << r.out;
    // regex_match must cover the whole line: name, generation and an absolute path, with nothing
    // after it.
    EXPECT_TRUE(std::regex_match(line, std::regex(std::string(c.module) + " +" + c.generation + " +(/.*)")))
        << line;
    const std::string library = firstMatch(line, " (/.*)$");
    EXPECT_TRUE(std::ifstream(library).good()) << "the library path names a file: " << line;
  }
}

// A minimal JSON reader: checks the syntax and counts the objects whose "index" key it meets.
struct JsonCheck {
  // A reference, not a copy: the text must outlive the checker.
  const std::string& s;
  // The reading position, shared by all the methods. After a failure it stays near the place where
  // reading stopped, which the test prints as the offset.
  size_t i = 0;
  int indexKeys = 0;
  void blanks() {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  }
  // Moves on only when the word matches, so value() can try one word after another from the same
  // place.
  bool literal(const char* word) {
    const std::string w = word;
    if (s.compare(i, w.size(), w) != 0) return false;
    i += w.size();
    return true;
  }
  // Reads a quoted string and, if asked, appends its text. Escapes are not decoded: the character
  // after the backslash is taken as it stands, which is enough to recognise a plain key.
  bool string(std::string* text = nullptr) {
    if (i >= s.size() || s[i] != '"') return false;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
      // JSON allows control characters in strings only as escapes, so a raw newline or tab is an
      // error.
      if (static_cast<unsigned char>(s[i]) < 0x20) return false;
      // Steps over the backslash so that an escaped quote is taken as text and does not end the
      // string.
      if (s[i] == '\\') ++i;
      if (text) *text += s[i];
    }
    // False when the text ran out before the closing quote; otherwise this steps past the quote.
    return i++ < s.size();
  }
  // Reads one value of any kind and calls itself for what objects and arrays hold, so nesting
  // needs no stack of its own.
  bool value() {
    blanks();
    if (i >= s.size()) return false;
    if (s[i] == '{' || s[i] == '[') {
      const char close = s[i] == '{' ? '}' : ']';
      const bool object = s[i++] == '{';
      blanks();
      // An empty object or array ends here; the loop below demands at least one member.
      if (i < s.size() && s[i] == close) return ++i, true;
      for (;;) {
        if (object) {
          blanks();
          std::string key;
          if (!string(&key)) return false;
          // Counted for keys only; a string value "index" goes through string() without a buffer
          // and is not counted.
          indexKeys += key == "index";
          blanks();
          if (i >= s.size() || s[i++] != ':') return false;
        }
        if (!value()) return false;
        blanks();
        // A comma goes round again and so requires another member: a trailing comma fails, since
        // neither a key nor a value can start with a closing bracket.
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        return i < s.size() && s[i++] == close;
      }
    }
    if (s[i] == '"') return string();
    if (literal("true") || literal("false") || literal("null")) return true;
    const size_t start = i;
    while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || std::strchr("+-.eE", s[i])))
      ++i;
    // An empty run means that no value starts here, as with a stray bracket or an unknown word.
    return i > start;
  }
  // The end of the text must be reached too, or extra output after a complete value would pass.
  bool whole() {
    const bool ok = value();
    blanks();
    return ok && i == s.size();
  }
};

TEST_F(Conventions, InfoJsonIsWellFormedAndHoldsTheDescriptorAndEveryPin) {
  const RunResult json = run({"info", "rescaler", "--json"});
  const RunResult text = run({"info", "rescaler"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  JsonCheck check{json.out};
  EXPECT_TRUE(check.whole()) << "not JSON at offset " << check.i << ":\n" << json.out;
  int pinLines = 0;
  // A pin's row is blanks, its index, then a star or a blank, then another blank. Rows for list
  // entries start with a quote and are not counted.
  const std::regex pinLine("\n +[0-9]+[* ] ");
  for (std::sregex_iterator m(text.out.begin(), text.out.end(), pinLine), end; m != end; ++m) ++pinLines;
  EXPECT_EQ(check.indexKeys, pinLines) << "one entry per pin of the table";
  for (const char* expected :
       {"\"name\": \"Rescaler\"", "\"id\": \"Fennick Rescaler v1.0\"", "\"generation\": 2230",
        "{\"index\": 2, \"label\": \"In Low\", \"direction\": \"setting\", \"type\": \"number\", "
        "\"default\": \"-5\"",
        "\"signal\": true", "Example:"})
    EXPECT_NE(json.out.find(expected), std::string::npos) << expected << "\n" << json.out;
}

TEST_F(Conventions, VersionNamesTheProgram) {
  const RunResult r = run({"--version"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("^modhost [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
}

TEST_F(Conventions, AModuleThatAppearsTwiceIsNumberedInEveryMessage) {
  // Covers a message from a successful render as well as usage errors. The last case has the
  // module once, and its text runs straight from the program's name to the module's, so a number
  // added there would fail.
  const struct {
    std::vector<std::string> chain;
    int exitCode;
    const char* text;
  } cases[] = {
      {{"rescaler", ":", "rescaler"}, 0, "rescaler#1 1/0, rescaler#2 1/0"},
      {{"rescaler", ":", "rescaler", "Nope=1"}, 2, "rescaler#2 has no pin 'Nope'"},
      {{"rescaler", "In Low=1", "In Low=2", ":", "rescaler"}, 2, "rescaler#1: \"In Low\" is set twice"},
      {{"rescaler", "Nope=1"}, 2, "modhost: rescaler has no pin 'Nope'"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.chain.begin(), c.chain.end());
    args.insert(args.end(), {"--seconds", "0.01", "-o", "out.wav"});
    const RunResult r = run(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace testing_support
