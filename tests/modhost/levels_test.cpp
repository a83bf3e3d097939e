// modhost render's output levels: the peak and the clipped samples in the summary, the
// clipping warning, dither on 16-bit output, and --gain and --normalize.
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <regex>

#include "modhost_run.h"
#include "support/module_paths.h"

namespace testing_support {
namespace {

using Levels = ModhostTest;

// The rescaler set to pass its input through unchanged.
const std::vector<std::string> kUnchanged = {"render", "rescaler", "Out Low=-5", "Out High=5"};

// Takes the first list by value and returns the longer copy, so the shared patches stay unchanged
// and calls can be nested to add words in order.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// One channel's figures as the summary prints them: the peak in dB relative to full scale, minus
// infinity for silence, and the number of clipped samples.
struct ChannelLevel {
  double peakDb;
  long clipped;
};

// The summary's "channel N peak X dBFS M clipped" figures, in channel order.
std::vector<ChannelLevel> levelsIn(const std::string& summary) {
  std::vector<ChannelLevel> levels;
  // The class of characters for the peak includes those of inf, so a silent channel is matched too
  // and does not drop out of the list.
  const std::regex figure("channel ([0-9]+) peak ([-+0-9.inf]+) dBFS ([0-9]+) clipped");
  for (std::sregex_iterator m(summary.begin(), summary.end(), figure), end; m != end; ++m) {
    const std::string peak = (*m)[2];
    levels.push_back({peak == "-inf" ? -INFINITY : std::stod(peak), std::stol((*m)[3])});
  }
  return levels;
}

// The largest absolute sample of one channel on a linear scale; 0 for silence or a sound without
// frames.
double peakOf(const Sound& sound, int channel) {
  double peak = 0.0;
  for (long i = 0; i < sound.frames(); ++i) peak = std::max(peak, std::fabs(double(sound.at(i, channel))));
  return peak;
}

// 1.0 gives 0 dB and 0.5 about -6.02 dB; a level of 0 gives minus infinity, which equals what
// levelsIn returns for silence.
double decibels(double level) { return 20.0 * std::log10(level); }

TEST_F(Levels, ClippedSamplesAreCountedPerChannelAndWarnedOfInIntegerFilesOnly) {
  // A hot stereo patch, rendered once in float: what each integer format cannot hold is read
  // from those samples, then compared with what modhost counts as it writes.
  const std::vector<std::string> patch = {"render",     "oscillator", "Pitch=4", ":",
                                          "iir_filter", "Cutoff=6",   ":",       "reverb",
                                          "Mix=-2",     "--seconds",  "1"};
  // Without --bits or gain the file must hold values beyond 1.0, since the expected clipping is
  // counted from it.
  RunResult r = run(with(patch, {"-o", "float.wav"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Sound reference = readSound("float.wav");
  ASSERT_EQ(reference.channels, 2);

  const struct {
    const char* bits;
    double fullScale;  // steps of the integer format per 1.0; 0 for float, which holds any value
  } cases[] = {{"16", 32768.0}, {"24", 8388608.0}, {"32", 0.0}};
  long clippedSomewhere = 0;
  for (const auto& c : cases) {
    // Dither would move samples near the limit across it, and the counts could then not be worked
    // out from the float render.
    r = run(with(patch, {"--bits", c.bits, "--no-dither", "-o", "out.wav"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<ChannelLevel> levels = levelsIn(r.err);
    ASSERT_EQ(levels.size(), 2u) << r.err;
    long total = 0;
    for (int ch = 0; ch < 2; ++ch) {
      long expected = 0;
      // A full scale of 0 ends the loop before it starts, so the float format expects no clipped
      // samples.
      for (long i = 0; c.fullScale > 0 && i < reference.frames(); ++i) {
        const double step = std::nearbyint(reference.at(i, ch) * c.fullScale);
        // Integer formats reach one step further down than up: at 16 bits -32768 fits but 32768
        // does not, so -1.0 is kept and +1.0 counts as clipped.
        expected += step > c.fullScale - 1 || step < -c.fullScale;
      }
      EXPECT_EQ(levels[ch].clipped, expected) << c.bits << " bits, channel " << ch + 1;
      // The reported peak is that of the unclipped signal and so is the same for all three
      // formats, above 0 dBFS where samples clip.
      EXPECT_NEAR(levels[ch].peakDb, decibels(peakOf(reference, ch)), 0.005) << c.bits << " bits";
      total += expected;
    }
    clippedSomewhere += total;
    const std::string warning = "modhost: warning: " + std::to_string(total) + " samples clipped in out.wav";
    if (total > 0) {
      EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("warning"), std::string::npos) << c.bits << " bits: " << r.err;
    }
  }
  // Guards the test itself: with a patch that no longer clips, every count would be 0 and the
  // checks above would pass without testing anything.
  EXPECT_GT(clippedSomewhere, 0) << "the patch is meant to clip in integer files";
}

TEST_F(Levels, SixteenBitOutputIsDitheredUnlessTurnedOff) {
  // A level of 0.3 of a 16-bit step: rounding alone makes it silence; triangular dither of one
  // step either way makes it flicker between -1, 0 and +1 steps, averaging 0.3 of a step.
  const double step16 = 1.0 / 32768;
  const float level = static_cast<float>(0.3 * step16);
  const int frames = 40000;
  writeSound("quiet.wav", 44100, 1, std::vector<float>(frames, level));
  const struct {
    std::vector<std::string> args;
    // 0 marks the float format, which has no step to round to.
    double step;  // of the format written
    bool dithered;
  } cases[] = {{{"--bits", "16"}, step16, true},
               {{"--bits", "16", "--no-dither"}, step16, false},
               {{"--bits", "24"}, 1.0 / 8388608, false},
               {{"--bits", "32"}, 0.0, false}};
  for (const auto& c : cases) {
    // Gives out16.wav, out16n.wav and so on. It relies on the bit depth being the second word of
    // each case.
    const std::string name = "out" + c.args[1] + (c.args.size() > 2 ? "n" : "") + ".wav";
    const RunResult r = run(with(with(kUnchanged, {"-i", "quiet.wav", "-o", name, "-q"}), c.args));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Sound out = readSound(name);
    ASSERT_EQ(out.frames(), frames);
    double sum = 0.0;
    long changed = 0;
    // At 16 bits 0.3 of a step rounds to 0; at 24 bits the same level is 76.8 steps and rounds to
    // 77; in float it stays as it is.
    const double rounded = c.step > 0 ? std::nearbyint(level / c.step) * c.step : level;
    for (long i = 0; i < frames; ++i) {
      sum += out.at(i);
      changed += out.at(i) != static_cast<float>(rounded);
      if (c.dithered) {
        // With dither of less than one step either way the sum lies between -0.7 and 1.3 steps and
        // rounds to -1, 0 or 1. The factor only allows for floating-point error.
        ASSERT_LE(std::fabs(out.at(i)), c.step * 1.0000001) << "sample " << i;
      }
    }
    if (!c.dithered) {
      EXPECT_EQ(changed, 0) << c.args[1] << ": every sample is the level rounded to the format";
      continue;
    }
    // Triangular dither takes 0.3 up to +1 in 32% of the samples and down to -1 in 2%, so about
    // 13600 of 40000 change, well above the 10000 asked for. The difference, 30%, is the average
    // checked next.
    EXPECT_GT(changed, frames / 4) << "dither moves many samples off the rounded level";
    EXPECT_NEAR(sum / frames / c.step, 0.3, 0.03) << "dither keeps the level on average";
    // The same command with another file name: the dither must not depend on the time, the process
    // or the name of the output.
    const RunResult again = run(with(with(kUnchanged, {"-i", "quiet.wav", "-o", "again.wav", "-q"}), c.args));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(readSound("again.wav").samples, out.samples) << "the dither repeats from render to render";
  }
}

TEST_F(Levels, GainAndNormalizeScaleTheOutput) {
  // A sine whose peak is 1.6 (+4.08 dBFS).
  std::vector<float> in(4410);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(1.6 * std::sin(0.01 * double(i)));
  writeSound("in.wav", 44100, 1, in);
  // Measured from the samples, since none of them need fall exactly on the sine's crest.
  double inPeak = 0.0;
  for (float x : in) inPeak = std::max(inPeak, std::fabs(double(x)));

  // The input peaks at about +4.08 dBFS, so -6 dB leaves -1.92 and -4.5 dB leaves -0.42, both
  // below full scale. Normalizing sets the peak whatever the input's level was.
  const struct {
    std::vector<std::string> args;
    double peakDb;  // expected at the output
    bool clips;     // 0 dBFS is one step beyond what integer samples hold
  } cases[] = {{{"--gain", "-6"}, decibels(inPeak) - 6.0, false},
               {{"--gain", "-4.5", "--bits", "24"}, decibels(inPeak) - 4.5, false},
               {{"--normalize"}, -1.0, false},
               {{"--normalize", "-12"}, -12.0, false},
               {{"--normalize=0"}, 0.0, false},
               {{"--normalize=0", "--bits", "24"}, 0.0, true},
               {{"--bits", "16", "--normalize"}, -1.0, false}};
  for (const auto& c : cases) {
    const RunResult r = run(with(with(kUnchanged, {"-i", "in.wav", "-o", "out.wav"}), c.args));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string label;
    for (const std::string& word : c.args) label += word + " ";
    const Sound out = readSound("out.wav");
    ASSERT_EQ(out.frames(), static_cast<long>(in.size()));
    // The tolerance follows the format actually written: 16-bit samples are coarser and dithered,
    // which shifts the peak a little more.
    const double tolerance = out.format == (SF_FORMAT_WAV | SF_FORMAT_PCM_16) ? 0.01 : 0.0005;
    EXPECT_NEAR(decibels(peakOf(out, 0)), c.peakDb, tolerance) << label;
    const std::vector<ChannelLevel> levels = levelsIn(r.err);
    ASSERT_EQ(levels.size(), 1u) << r.err;
    EXPECT_NEAR(levels[0].peakDb, c.peakDb, 0.006) << label << ": " << r.err;
    // A peak of exactly 1.0 is step 8388608 at 24 bits, one above the highest, 8388607, and is
    // clipped; the case with the same level but no --bits expects none.
    EXPECT_EQ(levels[0].clipped > 0, c.clips) << label;
    EXPECT_EQ(r.err.find("clipped in out.wav") != std::string::npos, c.clips) << label << ": " << r.err;
    // The whole signal is scaled alike, not just its peak.
    const double scale = std::pow(10.0, (c.peakDb - decibels(inPeak)) / 20.0);
    // Every 97th sample is enough to show one common factor. Rounding moves a sample by up to half
    // a 16-bit step and dither by up to one more, so two steps cover both.
    for (size_t i = 0; i < in.size(); i += 97)
      ASSERT_NEAR(out.at(static_cast<long>(i)), in[i] * scale, 2.0 / 32768) << label << ", sample " << i;
  }
}

TEST_F(Levels, NormalizeLeavesSilenceAloneAndTakesNoGainBesideIt) {
  RunResult r = run(with(kUnchanged, {"--seconds", "0.01", "-o", "out.wav", "--normalize"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("modhost: note: the render is silent"), std::string::npos) << r.err;
  // at() throws when the summary has no channel figures, where an index would read past the end.
  EXPECT_EQ(levelsIn(r.err).at(0).peakDb, -INFINITY) << r.err;
  EXPECT_EQ(peakOf(readSound("out.wav"), 0), 0.0);

  // One case sets the level twice, one is out of range, and one is not a number, which compares
  // false with both limits and so is easily let through by a range check.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } refused[] = {{{"--gain", "2", "--normalize"}, "--gain and --normalize both set the output's level"},
                 {{"--gain", "300"}, "--gain must be between -200 and 200 dB, not 300"},
                 {{"--normalize=nan"}, "--normalize must be between -200 and 200 dB"}};
  for (const auto& c : refused) {
    r = run(with(with(kUnchanged, {"--seconds", "0.01", "-o", "refused.wav"}), c.args));
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Only the silent render from the start of the test remains: a refused command line must not
  // create its output file.
  EXPECT_EQ(files(), std::vector<std::string>{"out.wav"});
}

}  // namespace
}  // namespace testing_support
