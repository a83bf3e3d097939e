// modhost render: real sound files through one module and through chains, checked for length,
// rate, channels and the feature of the sound each module is known for.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

#include "modhost_run.h"
#include "support/module_paths.h"

namespace testing_support {
namespace {

using Render = ModhostTest;

std::vector<float> ramp(int frames, float from, float to) {
  std::vector<float> samples(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) samples[i] = from + (to - from) * static_cast<float>(i) / (frames - 1);
  return samples;
}

// "rendered/slept" of the chain's k-th module in the summary line, or "" when absent.
std::string blockCounts(const std::string& summary, const std::string& module, int k = 0) {
  std::smatch m;
  std::string rest = summary;
  const std::regex counts(" " + module + " ([0-9]+/[0-9]+)");
  for (int i = 0; std::regex_search(rest, m, counts); ++i) {
    if (i == k) return m[1];
    rest = m.suffix();
  }
  return "";
}

TEST_F(Render, RescalerMapsTheFileThroughItsRange) {
  // In Low 0, In High 10, Out Low -5, Out High 5: 0.0, 0.5 and 1.0 become -0.5, 0.0 and 0.5.
  const std::vector<float> in = ramp(1001, 0.0f, 1.0f);
  writeSound("in.wav", 48000, 1, in);
  const RunResult r = run({"render", "rescaler", "In Low=0", "In High=10", "Out Low=-5", "Out High=5", "-i",
                           "in.wav", "-o", "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos)
      << "no progress bar when stderr is not a terminal: " << r.err;
  EXPECT_EQ(r.err.rfind("out.wav: ", 0), 0u) << "the summary alone, on stderr: " << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2)
      << "two lines, the render's and the levels': " << r.err;
  EXPECT_EQ(r.out, "");
  const Sound out = readSound("out.wav");
  EXPECT_EQ(out.rate, 48000) << "the input's rate when --rate is not given";
  EXPECT_EQ(out.channels, 1);
  EXPECT_EQ(out.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  ASSERT_EQ(out.frames(), 1001);
  EXPECT_FLOAT_EQ(out.at(0), -0.5f);
  EXPECT_NEAR(out.at(500), 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(out.at(1000), 0.5f);
  for (long i = 0; i < out.frames(); ++i) ASSERT_NEAR(out.at(i), in[i] - 0.5f, 1e-6) << "sample " << i;
}

TEST_F(Render, PinsAndEntriesAreFoundWhateverTheirCaseAndBlanks) {
  // The same mapping as above, written carelessly: the labels match whatever their case, and
  // blanks around a label or a value are dropped.
  writeSound("in.wav", 44100, 1, {0.0f, 0.5f, 1.0f});
  const RunResult r = run({"render", "rescaler", "in low = 0", " IN HIGH=10", "Out Low =  -5", "out high= 5 ",
                           "-i", "in.wav", "-o", "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Sound out = readSound("out.wav");
  ASSERT_EQ(out.frames(), 3);
  EXPECT_FLOAT_EQ(out.at(0), -0.5f);
  EXPECT_NEAR(out.at(1), 0.0f, 1e-7);
  EXPECT_FLOAT_EQ(out.at(2), 0.5f);

  const std::vector<std::vector<std::string>> spellings = {
      {"Waveform=SqrSaw"}, {" waveform = sqrsaw "}, {"1= 5"}, {}};
  std::vector<Sound> sounds;
  for (const std::vector<std::string>& values : spellings) {
    std::vector<std::string> args = {"render", "oscillator"};
    args.insert(args.end(), values.begin(), values.end());
    args.insert(args.end(), {"--seconds", "0.01", "-o", "osc.wav", "-q"});
    const RunResult o = run(args);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    sounds.push_back(readSound("osc.wav"));
  }
  EXPECT_EQ(sounds[1].samples, sounds[0].samples) << "a list entry in another case, with blanks";
  EXPECT_EQ(sounds[2].samples, sounds[0].samples) << "the pin by index, the entry by stored number";
  EXPECT_NE(sounds[3].samples, sounds[0].samples) << "the default waveform sounds different";
}

TEST_F(Render, ChainFeedsEachModuleFromThePreviousOne) {
  // Defaults map -0.5..0.5 onto 0..1; the second stage then maps -0.5..0.5 onto 0..2.
  writeSound("in.wav", 44100, 1, ramp(300, -0.5f, 0.5f));
  const RunResult r = run(
      {"render", "rescaler", ":", modulePath("rescaler"), "Out High=20", "-i", "in.wav", "-o", "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Sound out = readSound("out.wav");
  ASSERT_EQ(out.frames(), 300);
  EXPECT_FLOAT_EQ(out.at(0), 1.0f);
  EXPECT_FLOAT_EQ(out.at(299), 3.0f);
  EXPECT_EQ(blockCounts(r.err, "rescaler#1"), "1/0");
  EXPECT_EQ(blockCounts(r.err, "rescaler#2"), "1/0");
}

TEST_F(Render, TailLetsEachModuleGoQuietSleepAndHoldItsOutput) {
  // Ten blocks of 64 from the file, ten of tail. When the file ends the first rescaler hears
  // Static, reports its output Changed, renders one more block and asks to sleep; the second
  // follows from that report. Each renders 11 blocks and sleeps 9.
  writeSound("in.wav", 6400, 1, ramp(640, 0.1f, 0.4f));
  const RunResult r = run({"render", "rescaler", ":", "rescaler", "-i", "in.wav", "--block", "64", "--tail",
                           "0.1", "-o", "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(blockCounts(r.err, "rescaler#1"), "11/9") << r.err;
  EXPECT_EQ(blockCounts(r.err, "rescaler#2"), "11/9") << r.err;
  const Sound out = readSound("out.wav");
  ASSERT_EQ(out.frames(), 1280);
  EXPECT_FLOAT_EQ(out.at(639), 0.4f + 1.0f);
  // Silence maps to 1.0 through both stages; the sleeping modules hold it.
  for (long i = 640; i < 1280; ++i) ASSERT_FLOAT_EQ(out.at(i), 1.0f) << "sample " << i;
}

TEST_F(Render, WithoutInputTheChainStartsFromStaticSilence) {
  const RunResult r = run({"render", "rescaler", "Out Low=-10", "Out High=0", "--seconds", "0.5", "--rate",
                           "8000", "-o", "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Sound out = readSound("out.wav");
  EXPECT_EQ(out.rate, 8000);
  ASSERT_EQ(out.frames(), 4000);
  for (long i = 0; i < out.frames(); ++i) ASSERT_FLOAT_EQ(out.at(i), -0.5f) << "sample " << i;
  // Four blocks of 1024: the first one renders, then the module sleeps.
  EXPECT_EQ(blockCounts(r.err, "rescaler"), "1/3") << r.err;
  EXPECT_NE(r.err.find("out.wav: 0.500 s at 8000 Hz"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("real time"), std::string::npos) << r.err;
}

TEST_F(Render, OnATerminalAProgressBarIsDrawnAndErasedBeforeTheSummary) {
  const int probe = posix_openpt(O_RDWR | O_NOCTTY);
  if (probe < 0) GTEST_SKIP() << "no pseudo-terminals here";
  close(probe);
  const RunResult r = run({"render", "rescaler", "--seconds", "2", "-o", "out.wav"}, true);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.rfind("\r[", 0), 0u) << "the bar is drawn from the first block on: " << r.err;
  EXPECT_NE(r.err.find("%"), std::string::npos) << r.err;
  const size_t summary = r.err.find("out.wav: 2.000 s at 44100 Hz");
  ASSERT_NE(summary, std::string::npos) << "the summary follows the bar on stderr: " << r.err;
  const std::string bar = r.err.substr(0, summary);
  EXPECT_TRUE(std::regex_search(bar, std::regex("\r +\r$")))
      << "the bar is erased before the summary: " << r.err;
  EXPECT_EQ(bar.find('\n'), std::string::npos) << "the bar stays on its line: " << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2)
      << "the summary's two lines are the only ones: " << r.err;
}

TEST_F(Render, SignalFileDrivesAnInputAndEndsInSilence) {
  writeSound("control.wav", 44100, 1, ramp(100, -0.5f, 0.5f));
  const RunResult r = run({"render", "rescaler", "Input=@control.wav", "--seconds", "0.01", "--block", "32",
                           "--pad", "zero", "-o", "out.wav", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "") << "--quiet prints no summary";
  EXPECT_EQ(r.err, "") << "--quiet prints no summary";
  const Sound out = readSound("out.wav");
  ASSERT_EQ(out.frames(), 441);
  EXPECT_FLOAT_EQ(out.at(0), 0.0f);
  EXPECT_FLOAT_EQ(out.at(99), 1.0f);
  for (long i = 100; i < out.frames(); ++i) ASSERT_FLOAT_EQ(out.at(i), 0.5f) << "sample " << i;
}

TEST_F(Render, AFileWithMoreChannelsThanItFeedsSaysWhatIsLeftOut) {
  // Left 0.1, right 0.3: the rescaler's one input takes the left channel.
  std::vector<float> stereo;
  for (int i = 0; i < 100; ++i) stereo.insert(stereo.end(), {0.1f, 0.3f});
  writeSound("stereo.wav", 44100, 2, stereo);
  const struct {
    std::vector<std::string> args;
    const char* note;
  } cases[] = {
      {{"rescaler", "-i", "stereo.wav"},
       "modhost: note: stereo.wav has 2 channels and feeds 1 of them to rescaler"},
      {{"rescaler", "Input=@stereo.wav", "--seconds", "0.002"},
       "modhost: note: stereo.wav has 2 channels and feeds 1 of them to rescaler \"Input\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", "out.wav"});
    const RunResult r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.rfind(c.note, 0), 0u) << r.err;
    const size_t noteEnd = r.err.find('\n');
    EXPECT_EQ(r.err.find("note:", noteEnd), std::string::npos) << "one note: " << r.err;
    EXPECT_EQ(r.err.find("out.wav: ", noteEnd), noteEnd + 1) << "then the summary: " << r.err;
    const Sound out = readSound("out.wav");
    ASSERT_EQ(out.channels, 1);
    ASSERT_GE(out.frames(), 88);
    EXPECT_FLOAT_EQ(out.at(0), 0.6f) << "the left channel, mapped from -0.5..0.5 onto 0..1";
  }
  // A file with no more channels than the inputs it feeds gets no note.
  writeSound("mono.wav", 44100, 1, std::vector<float>(100, 0.1f));
  const RunResult r = run({"render", "rescaler", "-i", "mono.wav", "-o", "out.wav", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(Render, BitsChooseTheSampleFormat) {
  struct Case {
    const char* bits;
    int subtype;
    float step;       // one step of the format at full scale 1.0
    float overRange;  // what -1.5 becomes: kept in float, clipped at full scale in integers
  };
  const Case cases[] = {{"16", SF_FORMAT_PCM_16, 1.0f / 32768, -1.0f},
                        {"24", SF_FORMAT_PCM_24, 1.0f / 8388608, -1.0f},
                        {"32", SF_FORMAT_FLOAT, 0.0f, -1.5f}};
  writeSound("in.wav", 44100, 1, {-0.75f, -0.3f, 0.0f, 0.2f});
  for (const Case& c : cases) {
    // Out Low -10 and Out High 10 double the signal.
    const RunResult r = run({"render", "rescaler", "Out Low=-10", "Out High=10", "-i", "in.wav", "--bits",
                             c.bits, "--no-dither", "-o", "out.wav"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Sound out = readSound("out.wav");
    EXPECT_EQ(out.format, SF_FORMAT_WAV | c.subtype) << c.bits;
    ASSERT_EQ(out.frames(), 4);
    EXPECT_NEAR(out.at(0), c.overRange, c.step) << c.bits;
    EXPECT_NEAR(out.at(1), -0.6f, c.step) << c.bits;
    EXPECT_NEAR(out.at(3), 0.4f, c.step) << c.bits;
  }
}

TEST_F(Render, OutputThroughALinkOrToADeviceLeavesTheNameAsItWas) {
  namespace fs = std::filesystem;
  // Through a symbolic link the file it points to gets the sound and the link stays.
  std::ofstream(path("real.wav")) << "earlier";
  fs::create_symlink("real.wav", path("link.wav"));
  RunResult r = run({"render", "rescaler", "--seconds", "0.01", "-o", "link.wav", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(path("link.wav")));
  EXPECT_EQ(readSound("real.wav").frames(), 441);

  // A device (the null device, made here so that nothing outside the test is at stake) is
  // written to, not replaced by a file.
  if (mknod(path("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 || !std::ofstream(path("null")))
    GTEST_SKIP() << "cannot make a usable device node here";
  r = run({"render", "rescaler", "--seconds", "0.01", "-o", "null", "-q"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_character_file(path("null"))) << "the device was replaced";
  EXPECT_EQ(files(), (std::vector<std::string>{"link.wav", "null", "real.wav"}));
}

TEST_F(Render, APatchThroughAllSixModulesNeedsNoInputFile) {
  const std::vector<std::string> modules = {"oscillator",    "rescaler",   "iir_filter",
                                            "pitch_shifter", "granulator", "reverb"};
  // The demo's patch: the oscillator's wave, rescaled, filtered, shifted, granulated and
  // reverberated. Everything in it streams, so every module renders every block.
  const RunResult r = run({"render",
                           "oscillator",
                           "Pitch=4",
                           "Waveform=SqrSaw",
                           ":",
                           "rescaler",
                           "Out Low=-2",
                           "Out High=2",
                           ":",
                           "iir_filter",
                           "Cutoff=6",
                           "Res=6",
                           ":",
                           "pitch_shifter",
                           "Pitch=6",
                           ":",
                           "granulator",
                           "Grain Size (ms)=60",
                           "Grain Rate (ms)=40",
                           ":",
                           "reverb",
                           "--seconds",
                           "1",
                           "-o",
                           "demo.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (size_t k = 0; k < modules.size(); ++k) EXPECT_EQ(blockCounts(r.err, modules[k]), "44/0") << r.err;
  const Sound out = readSound("demo.wav");
  EXPECT_EQ(out.rate, 44100);
  ASSERT_EQ(out.channels, 2);
  ASSERT_EQ(out.frames(), 44100);
  float peak = 0.0f;
  for (float v : out.samples) {
    ASSERT_TRUE(std::isfinite(v));
    peak = std::max(peak, std::fabs(v));
  }
  EXPECT_GT(peak, 0.05f) << "the patch is heard";
  EXPECT_LT(peak, 1.0f) << "and does not clip";
}

TEST_F(Render, ReverbFirstArrivalComesWithTheShortestComb) {
  // A mono impulse ("R In" unconnected): both outputs carry the dry impulse, then nothing
  // until left comb 1 answers after 1116 samples, on the left and through the cross mix on the
  // right; the right channel's own first comb answers 23 samples later.
  std::vector<float> impulse(2000, 0.0f);
  impulse[0] = 0.5f;
  writeSound("impulse.wav", 44100, 1, impulse);
  const RunResult r = run({"render", "reverb", "-i", "impulse.wav", "-o", "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Sound out = readSound("out.wav");
  EXPECT_EQ(out.rate, 44100);
  ASSERT_EQ(out.channels, 2);
  ASSERT_EQ(out.frames(), 2000);
  EXPECT_NE(out.at(0, 0), 0.0f);
  EXPECT_NE(out.at(0, 1), 0.0f);
  for (long i = 1; i < 1116; ++i) {
    ASSERT_EQ(out.at(i, 0), 0.0f) << "left sample " << i;
    ASSERT_EQ(out.at(i, 1), 0.0f) << "right sample " << i;
  }
  EXPECT_GT(out.at(1116, 0), 0.0f);
  EXPECT_GT(out.at(1116, 1), 0.0f);
  for (long i = 1117; i < 1139; ++i) ASSERT_EQ(out.at(i, 1), 0.0f) << "right sample " << i;
  EXPECT_GT(out.at(1139, 1), out.at(1116, 1));
}

TEST_F(Render, ReverbFadesOutInTheTailAndSleeps) {
  // Once the input has ended the reverb waits for its tail to die away, fades it to exactly 0,
  // winds down for a block and asks to sleep; the held output is then 0.
  std::vector<float> impulse(1024, 0.0f);
  impulse[0] = 0.5f;
  writeSound("impulse.wav", 44100, 1, impulse);
  const RunResult r = run({"render", "reverb", "-i", "impulse.wav", "--tail", "10", "-o", "out.wav"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string counts = blockCounts(r.err, "reverb");
  ASSERT_FALSE(counts.empty()) << r.err;
  EXPECT_GT(std::stoi(counts.substr(counts.find('/') + 1)), 0) << r.err;
  const Sound out = readSound("out.wav");
  ASSERT_EQ(out.frames(), 1024 + 441000);
  EXPECT_EQ(out.at(out.frames() - 1, 0), 0.0f);
  EXPECT_EQ(out.at(out.frames() - 1, 1), 0.0f);
}

TEST_F(Render, TheBlockInWhichAModuleAsksToSleepIsKeptAsRendered) {
  // The reverb's wind-down block still carries what its combs' lowpass states feed back after
  // the delay lines are cleared. With sleep mode off it renders the same blocks and then idles,
  // so every block up to the one that asked to sleep must match sample for sample.
  std::vector<float> impulse(44100, 0.0f);
  impulse[0] = 0.5f;
  writeSound("impulse.wav", 44100, 1, impulse);
  const int block = 4096;
  const RunResult sleeping = run({"render", "reverb", "-i", "impulse.wav", "--tail", "8", "--block",
                                  std::to_string(block), "-o", "sleeping.wav"});
  const RunResult idling = run({"render", "reverb", "Use Sleep Mode?=No", "-i", "impulse.wav", "--tail", "8",
                                "--block", std::to_string(block), "-o", "idling.wav"});
  ASSERT_EQ(sleeping.exitCode, 0) << sleeping.err;
  ASSERT_EQ(idling.exitCode, 0) << idling.err;
  const std::string counts = blockCounts(sleeping.err, "reverb");
  ASSERT_FALSE(counts.empty()) << sleeping.err;
  const long rendered = std::stol(counts.substr(0, counts.find('/')));
  ASSERT_GT(std::stol(counts.substr(counts.find('/') + 1)), 0) << "the reverb never slept: " << sleeping.err;

  const Sound a = readSound("sleeping.wav"), b = readSound("idling.wav");
  ASSERT_EQ(a.frames(), b.frames());
  ASSERT_LE(rendered * block, a.frames());
  bool windDownMoves = false;
  for (long i = (rendered - 1) * block; i < rendered * block - 1; ++i)
    windDownMoves = windDownMoves || a.at(i, 0) != a.at(i + 1, 0);
  EXPECT_TRUE(windDownMoves) << "the last rendered block was flattened to its last sample";
  for (long i = 0; i < rendered * block; ++i)
    for (int c = 0; c < 2; ++c) ASSERT_EQ(a.at(i, c), b.at(i, c)) << "frame " << i << " channel " << c;
  // From then on the sleeping reverb holds its last sample.
  for (long i = rendered * block; i < a.frames(); ++i)
    ASSERT_EQ(a.at(i, 0), a.at(rendered * block - 1, 0)) << "frame " << i;
}

}  // namespace
}  // namespace testing_support
