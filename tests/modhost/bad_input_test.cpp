// Bad input to modhost render: a one-line message naming the problem on stderr, exit code 2,
// and no output file (nor its temporary file) left behind.
#include <filesystem>
#include <fstream>

#include "modhost_run.h"
#include "support/module_paths.h"

namespace testing_support {
namespace {

// Runs modhost on bad command lines and checks the exit code, the message and what is left on
// disk. SetUp writes the files the cases refer to: readable sounds in different rates and channel
// counts, a text file posing as a sound, and headers of libraries that cannot be loaded. Tests
// that look for leftovers list the files before the runs and compare afterwards, so anything a
// test creates itself has to exist before that first listing.
class BadInput : public ModhostTest {
 protected:
  void SetUp() override {
    ModhostTest::SetUp();
    writeSound("in.wav", 44100, 1, std::vector<float>(100, 0.25f));
    writeSound("in48k.wav", 48000, 1, std::vector<float>(100, 0.25f));
    // The 200 values are shared by two channels, which makes 100 samples each, as long as the mono
    // files.
    writeSound("stereo.wav", 44100, 2, std::vector<float>(200, 0.25f));
    writeBytes("notsound.wav", std::string("this is not a sound file\n"));
    // The first bytes of a 64-bit x86-64 ELF shared object and of a Windows DLL.
    std::string elf64(64, '\0');
    // The literal is split because a hex escape takes in every hex digit that follows, and the E
    // after 7f is one.
    elf64.replace(0, 4,
                  "\x7f"
                  "ELF");
    elf64[4] = 2;    // 64-bit class
    elf64[5] = 1;    // little-endian
    elf64[16] = 3;   // shared object
    elf64[18] = 62;  // x86-64
    writeBytes("wide.so", elf64);
    // The length is given because the literal contains zero bytes; without it the string would end
    // at the first one. Padding brings the file to 64 bytes.
    writeBytes("module.dll", std::string("MZ\x90\0\3\0\0\0", 8) + std::string(56, '\0'));
  }
  void writeBytes(const std::string& name, const std::string& bytes) {
    // Binary mode keeps the bytes as they are, and the temporary stream closes at the end of the
    // statement, so the file is complete before modhost reads it.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
};

TEST_F(BadInput, IsRefusedWithOneLineAndNoOutput) {
  const std::string probe = probePath(2230);
  // The chain follows the word render, then come the options, and the output name is added last
  // for every case.
  struct Case {
    std::vector<std::string> chain;
    std::vector<std::string> options;
    const char* message;  // a part of the one line on stderr
  };
  // Each case should fail for one reason only, so that its message is certain. Some sit just past
  // a limit: 1e400 is too large for a double, entry 3 is one past the last of three, and 0.000001
  // seconds at 44100 Hz is about 0.04 of a sample.
  const Case cases[] = {
      {{"nosuchmodule"}, {}, "unknown module 'nosuchmodule'"},
      {{"./missing.so"}, {}, "no module library at ./missing.so"},
      {{"./wide.so"}, {}, "64-bit"},
      {{"./module.dll"}, {}, "Windows DLL"},
      {{LIBRARY_WITHOUT_MODULE}, {}, "holds no module"},
      {{"rescaler", "Gain=2"},
       {},
       "rescaler has no pin 'Gain'; its pins: 0 Input, 1 Output, 2 In Low, 3 In High"},
      {{"rescaler", "9=2"}, {}, "has no pin '9'"},
      {{"rescaler", "In Low=low"}, {}, "rescaler: 'low' is not a number for \"In Low\""},
      {{"rescaler", ":", probe, "Choice=d"}, {}, "probe_2230: 'd' is not an entry of \"Choice\""},
      {{"rescaler", "In Low=nan"}, {}, "'nan' is not a number"},
      {{"rescaler", "Input=1e400"}, {}, "'1e400' is not a number"},
      {{"rescaler", "Output=1"}, {}, "\"Output\" is an output"},
      {{"rescaler", "In Low=@in.wav"}, {}, "not an audio input"},
      {{"rescaler", "Input=@absent.wav"}, {}, "no such file: absent.wav"},
      // A note about the file's second channel would make a second line.
      {{"rescaler", "Input=@stereo.wav", "Gain=1"}, {}, "rescaler has no pin 'Gain'"},
      {{"rescaler", "Input=1"},
       {"-i", "in.wav"},
       "every signal input of rescaler is set on the command line"},
      {{"rescaler", "In Low=1", "In Low=2"}, {}, "set twice"},
      {{"rescaler", "Input"}, {}, "'Input' after rescaler is not PIN=VALUE"},
      {{"rescaler", ":"}, {}, "ends in ':'"},
      {{probe, "Choice=d"},
       {},
       "'d' is not an entry of \"Choice\"; its entries: \"a\" (0), \"b\" (1), \"c\" (2)"},
      {{probe, "Choice=3"}, {}, "'3' is not an entry of \"Choice\""},
      {{probe, "Toggle=maybe"}, {}, "not a value of the switch \"Toggle\""},
      {{probe, "Word=1.5"}, {}, "not a whole number"},
      {{"rescaler"}, {"-i", "absent.wav"}, "no such file: absent.wav"},
      {{"rescaler"}, {"-i", "notsound.wav"}, "cannot read notsound.wav as a sound file"},
      {{"rescaler"},
       {"-i", "in48k.wav", "--rate", "44100"},
       "in48k.wav is sampled at 48000 Hz but the render runs at 44100 Hz"},
      {{"rescaler", "Input=@in48k.wav"}, {}, "in48k.wav is sampled at 48000 Hz"},
      {{"rescaler"}, {"--seconds", "0"}, "--seconds must be a positive length"},
      {{"rescaler"}, {"--seconds", "-1"}, "--seconds must be a positive length"},
      {{"rescaler"}, {"--seconds", "0.000001"}, "shorter than one sample"},
      {{"rescaler"}, {"--tail", "-0.5"}, "--tail must be zero or a positive length"},
      {{"rescaler"}, {"--block", "0"}, "--block must be a positive number of samples"},
      {{"rescaler"}, {"--block", "-64"}, "--block must be a positive number of samples"},
      {{"rescaler"}, {"--block", "10000000"}, "--block 10000000 is too large"},
      {{"rescaler"}, {"--rate", "0"}, "--rate must be between"},
      {{"rescaler"}, {"--bits", "8"}, "--bits must be 16, 24 or 32"},
      {{"rescaler"}, {"--seconds", "100000"}, "too long"},
      {{"rescaler"}, {"--tail", "1e300"}, "too long"},
      {{"rescaler"}, {"--block", "many"}, "--block: 'many' is not a whole number"},
      {{"rescaler"}, {"--block", "1.5"}, "--block: '1.5' is not a whole number"},
      {{"rescaler"}, {"--rate", "99999999999"}, "--rate: '99999999999' is out of range"},
      {{"rescaler"}, {"--seconds", "1x"}, "--seconds: '1x' is not a number"},
      {{"rescaler"}, {"--tail", "abc"}, "--tail: 'abc' is not a number"},
  };
  // Taken once, after SetUp. Since no case may leave a file, the same list serves for all of them.
  const std::vector<std::string> before = files();
  for (const Case& c : cases) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.chain.begin(), c.chain.end());
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", "out.wav"});
    const RunResult r = run(args);
    SCOPED_TRACE(c.message);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The first line break must also be the last character, which allows exactly one line. An
    // empty message would pass this comparison as well, so the search for the text above is needed
    // too.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(r.out, "");
    // Comparing the whole list catches temporary files under any name, not just out.wav.
    EXPECT_EQ(files(), before) << "nothing is left behind";
  }
}

TEST_F(BadInput, OutputWhereNoFileCanBeMadeIsRefusedBeforeRendering) {
  // The directory is made before the listing below, so it counts as something that was there
  // already.
  std::filesystem::create_directory(path("adir"));
  const std::pair<const char*, const char*> cases[] = {
      {"adir", "adir is a directory"},
      {"nodir/out.wav", "cannot create nodir/out.wav"},
  };
  const std::vector<std::string> before = files();
  for (const auto& [output, message] : cases) {
    const RunResult r = run({"render", "rescaler", "-o", output});
    EXPECT_EQ(r.exitCode, 2) << output;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    // Empty standard output shows that the refusal came before any report of a finished render.
    EXPECT_EQ(r.out, "") << "nothing was rendered";
    EXPECT_EQ(files(), before);
    // A file written into the directory instead of over it would show up here.
    EXPECT_TRUE(std::filesystem::is_empty(path("adir")));
  }
}

// The info command has to refuse the same kinds of library as render, again with exit code 2 and
// nothing on standard output.
TEST_F(BadInput, InfoRefusesWhatIsNoModule) {
  const std::pair<const char*, const char*> cases[] = {
      {"nosuchmodule", "unknown module 'nosuchmodule'"},
      {"./wide.so", "64-bit"},
      {LIBRARY_WITHOUT_MODULE, "holds no module"},
  };
  for (const auto& [lib, message] : cases) {
    const RunResult r = run({"info", lib});
    EXPECT_EQ(r.exitCode, 2) << lib;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(BadInput, FailedRenderKeepsAnEarlierOutput) {
  writeBytes("out.wav", "earlier");
  // The rescaler has no pin called Gain, so the render fails although the output name is usable.
  const RunResult r = run({"render", "rescaler", "Gain=1", "-o", "out.wav"});
  EXPECT_EQ(r.exitCode, 2);
  std::ifstream kept(path("out.wav"));
  std::string content;
  // This reads a single word, which is enough because the earlier content has no spaces. A file
  // that was emptied or replaced would give something else.
  kept >> content;
  EXPECT_EQ(content, "earlier");
}

}  // namespace
}  // namespace testing_support
