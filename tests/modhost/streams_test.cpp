// modhost render's files and streams: the output's type from its extension, stdout and stdin
// through pipes, and what a @FILE signal shorter than the render leaves behind it.
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "modhost_run.h"

namespace testing_support {
namespace {

using Streams = ModhostTest;

// These arguments map the rescaler's output range to -5..5 V, so the render returns its input
// sample for sample and a difference can only come from the file format. With the defaults, 0 to
// 10 V, each sample would come back 0.5 higher.
const std::vector<std::string> kUnchanged = {"render", "rescaler", "Out Low=-5", "Out High=5"};

// Takes the first list by value, so a shared base such as kUnchanged stays as it is. Calls can be
// nested, and the added arguments come last on the command line.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The phase moves 0.05 radians a sample, about 126 samples a period. Callers pass amplitudes below
// 1 so that integer formats can hold the peaks.
std::vector<float> sine(int frames, double amplitude) {
  std::vector<float> samples(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) samples[i] = static_cast<float>(amplitude * std::sin(0.05 * i));
  return samples;
}

// The loop runs over the rendered sound's frames, so a sound cut short would only be compared as
// far as it goes. Assert equal lengths before calling this. A sound longer than the expected
// samples makes at() throw.
double largestDifference(const Sound& sound, const std::vector<float>& expected) {
  double largest = 0.0;
  for (long i = 0; i < sound.frames(); ++i)
    largest = std::max(largest, std::fabs(double(sound.at(i)) - expected.at(static_cast<size_t>(i))));
  return largest;
}

TEST_F(Streams, TheOutputTypeFollowsTheExtension) {
  const std::vector<float> in = sine(4000, 0.5);
  writeSound("in.wav", 44100, 1, in);
  // The tolerance is what each format may lose: nothing for float, one 24-bit step (1/8388608) for
  // 24-bit files, half a 16-bit step (1/65536) for 16-bit. That last bound leaves room for
  // rounding alone, which is why the case turns dither off. Vorbis is lossy and gets a loose
  // bound. OUT.AIF shows that case does not matter, and out.data that --type stands in for an
  // extension that says nothing.
  const struct {
    const char* name;
    std::vector<std::string> args;
    int format;
    double tolerance;  // from the input, sample by sample
  } cases[] = {
      {"out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0},
      {"out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / 8388608},
      {"out16.flac", {"--bits", "16", "--no-dither"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 65536},
      {"out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.05},
      {"out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0},
      {"OUT.AIF", {"--bits", "24"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1.0 / 8388608},
      {"out.au", {}, SF_FORMAT_AU | SF_FORMAT_FLOAT, 0.0},
      {"out.caf", {}, SF_FORMAT_CAF | SF_FORMAT_FLOAT, 0.0},
      {"out.data", {"--type", "au"}, SF_FORMAT_AU | SF_FORMAT_FLOAT, 0.0},
  };
  for (const auto& c : cases) {
    const RunResult r = run(with(with(kUnchanged, {"-i", "in.wav", "-o", c.name, "-q"}), c.args));
    ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    const Sound out = readSound(c.name);
    EXPECT_EQ(out.format, c.format) << c.name;
    // Has to stop the test here, because largestDifference checks only the frames that the output
    // has.
    ASSERT_EQ(out.frames(), static_cast<long>(in.size())) << c.name;
    EXPECT_LE(largestDifference(out, in), c.tolerance) << c.name;
  }
}

TEST_F(Streams, AnUnknownTypeOrOneThatCannotHoldTheSamplesIsRefusedBeforeRendering) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-o", "out.xyz"}, "cannot tell the sound file type of out.xyz from its extension .xyz"},
      {{"-o", "out.wav", "--type", "mp9"}, "--type mp9 is not a sound file type"},
      {{"-o", "out.flac", "--bits", "32"}, "a flac file cannot hold 32-bit float samples"},
  };
  for (const auto& c : cases) {
    // The module named does not exist: the output is refused before any module is looked for.
    const RunResult r = run(with({"render", "no_such_module", "--seconds", "0.1"}, c.args));
    EXPECT_EQ(r.exitCode, 2) << c.message;
    // "modhost: " is nine characters long, so putting it back in front of substr(9) gives the same
    // text only if the message began with that prefix.
    EXPECT_EQ(r.err, std::string("modhost: ") + r.err.substr(9)) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // This test writes no input of its own, so an empty list means the refused renders left no
  // output behind, not even a partial one.
  EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(Streams, StdoutAndStdinCarryTheSoundThroughPipes) {
  const std::vector<float> in = sine(3000, 0.25);
  writeSound("in.wav", 44100, 1, in);
  // Out Low 0 and Out High 10 add 0.5: twice through makes 1.0 more.
  std::vector<float> twice(in.size());
  // The peaks reach 1.25, beyond full scale. They come through because the streams between the
  // processes and the files at the end hold float samples.
  for (size_t i = 0; i < in.size(); ++i) twice[i] = in[i] + 0.5f + 0.5f;
  struct Case {
    const char* line;
    int format;         // of the file at the end of the pipe
    const char* input;  // the file the pipe starts from
  };
  // The first line names no type for stdout and expects WAV at the end. The second passes through
  // AU, which does not give its length in a pipe, so the middle render needs --seconds: 0.068027 *
  // 44100 is 2999.99, which has to come out as 3000 frames.
  const Case cases[] = {
      {"\"$MODHOST\" render rescaler -i in.wav -o - | \"$MODHOST\" render rescaler -i - -o - | cat >end.wav",
       SF_FORMAT_WAV | SF_FORMAT_FLOAT, "in.wav"},
      {"cat in.wav | \"$MODHOST\" render rescaler -i - -o - --type au | \"$MODHOST\" render rescaler -i - "
       "--seconds 0.068027 -o - --type caf >end.caf",
       SF_FORMAT_CAF | SF_FORMAT_FLOAT, "in.wav"},
  };
  for (const Case& c : cases) {
    const RunResult r = runShell(c.line);
    ASSERT_EQ(r.exitCode, 0) << c.line << "\n" << r.err;
    EXPECT_EQ(r.out, "") << "nothing but the sound goes to stdout";
    EXPECT_NE(r.err.find("channel 1 peak"), std::string::npos) << "the summary goes to stderr: " << r.err;
    const std::string end = c.format == (SF_FORMAT_WAV | SF_FORMAT_FLOAT) ? "end.wav" : "end.caf";
    const Sound out = readSound(end);
    EXPECT_EQ(out.format, c.format) << c.line;
    ASSERT_EQ(out.frames(), static_cast<long>(in.size())) << c.line;
    // Adding 0.5 twice in float can round the last bits, so the match is close rather than exact.
    EXPECT_LE(largestDifference(out, twice), 1e-6) << c.line;
  }

  // Raw samples in the format --bits names, nothing else.
  RunResult r = runShell(
      "\"$MODHOST\" render rescaler \"Out Low=-5\" \"Out High=5\" -i in.wav -o - --type raw "
      "--bits 16 --no-dither | cat >out.raw");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::ifstream raw(path("out.raw"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
  // Two bytes a sample and nothing more: a header of any kind would make the file longer.
  ASSERT_EQ(bytes.size(), 2 * in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    // The low byte comes first. Going through uint8_t keeps a byte of 0x80 or more from being
    // sign-extended over the other one, and int16_t then restores the sign: bytes 00 E0 give
    // 0xE000, which is -8192, or -0.25 of full scale.
    const int sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                            static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    ASSERT_EQ(sample, std::lrint(in[i] * 32768.0)) << "sample " << i;
  }

  // A stream that does not say how long it is needs --seconds.
  r = runShell(
      "\"$MODHOST\" render rescaler -i in.wav -o - --type au | \"$MODHOST\" render rescaler -i - -o x.wav");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("modhost: stdin does not say how long it is; give the length with --seconds"),
            std::string::npos)
      << r.err;
}

TEST_F(Streams, AShortSignalFileHoldsItsLastSampleUnlessPaddedWithZero) {
  // A ramp of 100 samples from -0.5 to 0.5 into the rescaler, which adds 0.5; the render lasts
  // 441 samples.
  const float last = 0.5f;
  // Four samples last 4 / 44100 s, which the note prints as 0.000 s. The last one is not zero, so
  // holding it and padding with 0 V give different outputs: 0.5 + 0.5 = 1.0 against 0 + 0.5 = 0.5.
  writeSound("control.wav", 44100, 1, {-0.5f, 0.0f, 0.25f, last});
  const struct {
    std::vector<std::string> args;
    float after;  // the output once the file has ended
    const char* note;
  } cases[] = {
      {{},
       last + 0.5f,
       "modhost: note: control.wav is 0.000 s long and the render 0.010 s; its last sample holds to the end "
       "(--pad zero: 0 V)\n"},
      {{"--pad", "hold"}, last + 0.5f, "its last sample holds to the end"},
      {{"--pad", "zero"},
       0.5f,
       "modhost: note: control.wav is 0.000 s long and the render 0.010 s; 0 V follows its "
       "end (--pad zero)\n"},
  };
  // No --pad and --pad hold must behave alike. With blocks of 32 the file ends inside the first
  // block, so the value after it has to last both within that block and through the later ones up
  // to sample 441.
  for (const auto& c : cases) {
    const RunResult r = run(with(
        {"render", "rescaler", "Input=@control.wav", "--seconds", "0.01", "--block", "32", "-o", "out.wav"},
        c.args));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(c.note), std::string::npos) << r.err;
    const Sound out = readSound("out.wav");
    ASSERT_EQ(out.frames(), 441);
    EXPECT_FLOAT_EQ(out.at(0), 0.0f);
    EXPECT_FLOAT_EQ(out.at(3), last + 0.5f);
    // Sample 3 is the file's last, so the padding starts at 4.
    for (long i = 4; i < out.frames(); ++i) ASSERT_FLOAT_EQ(out.at(i), c.after) << "sample " << i;
  }
  // A file as long as the render gets no note.
  writeSound("long.wav", 44100, 1, std::vector<float>(441, 0.1f));
  const RunResult r =
      run({"render", "rescaler", "Input=@long.wav", "--seconds", "0.01", "-o", "out.wav", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Only a known --pad word is accepted; "last" is refused as a usage error with exit code 2.
  RunResult bad = run({"render", "rescaler", "--seconds", "0.01", "--pad", "last", "-o", "out.wav"});
  EXPECT_EQ(bad.exitCode, 2) << bad.err;
}

}  // namespace
}  // namespace testing_support
