// modhost render with routes (INPUT=^OUTPUT, INPUT<-OUTPUT) and --outputs: a chain routed by
// label or index renders exactly what the same modules render one at a time through files of
// the chosen outputs; without routes the pin-order rule stays; outputs that go nowhere are named
// on stderr; a bad route is refused before anything is rendered. modhost info says what a
// module takes and gives by default.
#include <fstream>
#include <regex>
#include <sstream>

#include "modhost_run.h"
#include "support/module_paths.h"

namespace testing_support {
namespace {

class Routing : public ModhostTest {
 protected:
  void SetUp() override {
    ModhostTest::SetUp();
    // Half a second of noise, mono and stereo, so that every module streams throughout.
    std::vector<float> mono(22050), stereo(44100);
    unsigned state = 12345;
    const auto next = [&] {
      state = state * 1664525u + 1013904223u;
      return static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    };
    for (float& v : mono) v = next();
    for (float& v : stereo) v = next();
    writeSound("noise.wav", 44100, 1, mono);
    writeSound("stereo.wav", 44100, 2, stereo);
  }

  // Renders "render ARGS -o NAME -q" and reads the file; a test failure when it does not succeed.
  Sound render(std::vector<std::string> args, const std::string& name) {
    args.insert(args.begin(), "render");
    args.insert(args.end(), {"-o", name, "-q"});
    const RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return readSound(name);
  }

  static std::vector<float> channel(const Sound& s, int c) {
    std::vector<float> samples;
    for (long i = 0; i < s.frames(); ++i) samples.push_back(s.at(i, c));
    return samples;
  }
};

TEST_F(Routing, ARouteFeedsTheNamedOutputIntoTheNamedInput) {
  // Each chain must render what its second module renders from a file holding the output the
  // route names, taken from the first module alone with --outputs.
  struct Case {
    std::vector<std::string> first;  // the first module and its input
    std::string output;              // the output the route names, for --outputs
    std::string route;
  };
  const std::vector<std::string> filter = {"iir_filter", "Cutoff=7", "-i", "noise.wav"};
  const std::vector<std::string> granulator = {"granulator", "-i", "noise.wav"};
  const Case cases[] = {
      {filter, "BP", "Input<-BP"},
      {filter, "BP", "Input=^BP"},
      {filter, "BP", " input = ^ bp "},
      {filter, "BP", "0=^7"},
      {filter, "BP", "0<-7"},
      {filter, "HP 4", "Input=^HP 4"},
      {filter, "LP 2", "0=^5"},
      {granulator, "Latency (ms)", "Input=^Latency (ms)"},
      {granulator, "Latency (ms)", "0<-11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    std::vector<std::string> alone = c.first;
    alone.insert(alone.end(), {"--outputs", c.output});
    ASSERT_EQ(render(alone, "stage.wav").channels, 1);
    const Sound expected =
        render({"rescaler", "Out Low=-5", "Out High=5", "-i", "stage.wav"}, "expected.wav");

    std::vector<std::string> chain = c.first;
    chain.insert(chain.end(), {":", "rescaler", "Out Low=-5", "Out High=5", c.route});
    const Sound routed = render(chain, "routed.wav");
    ASSERT_EQ(routed.channels, 1);
    EXPECT_EQ(routed.samples, expected.samples);
  }
  // The outputs differ (the granulator's latency is 0 V at these settings, its output is not),
  // so a route that took the wrong one would have been caught.
  EXPECT_NE(render({"granulator", "-i", "noise.wav", ":", "rescaler", "0=^11"}, "latency.wav").samples,
            render({"granulator", "-i", "noise.wav", ":", "rescaler", "0=^12"}, "output.wav").samples);
  EXPECT_NE(
      render({"iir_filter", "Cutoff=7", ":", "rescaler", "0=^7", "-i", "noise.wav"}, "bp.wav").samples,
      render({"iir_filter", "Cutoff=7", ":", "rescaler", "0=^9", "-i", "noise.wav"}, "hp4.wav").samples);
}

TEST_F(Routing, OneOutputCanFeedSeveralInputsAndARoutedModuleTakesNothingElse) {
  // BP into both reverb inputs is a file holding BP on both channels; routing only the right
  // input leaves the left one unconnected, as a mono-only file on "R In" would.
  const Sound bp = render({"iir_filter", "Cutoff=7", "-i", "noise.wav", "--outputs", "BP,BP"}, "bp.wav");
  ASSERT_EQ(bp.channels, 2);
  EXPECT_EQ(channel(bp, 0), channel(bp, 1));
  const Sound both =
      render({"iir_filter", "Cutoff=7", "-i", "noise.wav", ":", "reverb", "L In (mono)<-BP", "R In=^BP"},
             "both.wav");
  EXPECT_EQ(both.samples, render({"reverb", "-i", "bp.wav"}, "expected.wav").samples);

  render({"iir_filter", "Cutoff=7", "-i", "noise.wav", "--outputs", "BP"}, "bp1.wav");
  const Sound right =
      render({"iir_filter", "Cutoff=7", "-i", "noise.wav", ":", "reverb", "1=^7"}, "right.wav");
  const Sound fromFile = render({"reverb", "L In (mono)=0", "R In=@bp1.wav", "--seconds", "0.5"}, "file.wav");
  EXPECT_EQ(right.samples, fromFile.samples);
  EXPECT_NE(right.samples, both.samples);
}

TEST_F(Routing, WithoutRoutesModulesAreWiredInPinOrderAsBefore) {
  // The filter's first two outputs feed the reverb's two inputs; naming that wiring changes
  // nothing, and swapping it changes the sound.
  const std::vector<std::string> chain = {"iir_filter", "Cutoff=7", "Res=7", "-i",
                                          "noise.wav",  ":",        "reverb"};
  const auto with = [&](std::vector<std::string> routes, const std::string& name) {
    std::vector<std::string> args = chain;
    args.insert(args.end(), routes.begin(), routes.end());
    return render(args, name);
  };
  const Sound unrouted = with({}, "unrouted.wav");
  ASSERT_EQ(unrouted.channels, 2);
  EXPECT_EQ(unrouted.samples, with({"L In (mono)=^LP 2", "R In=^LP 4"}, "named.wav").samples);
  EXPECT_NE(unrouted.samples, with({"0=^6", "1=^5"}, "swapped.wav").samples);

  // The same chain written out stage by stage through a file of the filter's first two outputs.
  render({"iir_filter", "Cutoff=7", "Res=7", "-i", "noise.wav", "--outputs", "LP 2,LP 4"}, "stage.wav");
  EXPECT_EQ(unrouted.samples, render({"reverb", "-i", "stage.wav"}, "staged.wav").samples);
}

TEST_F(Routing, OutputsChooseTheFilesChannelsByLabelOrIndex) {
  const Sound all = render({"iir_filter", "Cutoff=7", "-i", "noise.wav"}, "all.wav");
  ASSERT_EQ(all.channels, 5) << "without --outputs, every signal output of the last module";
  const struct {
    std::vector<std::string> outputs;
    std::vector<int> channels;  // of the five, in the file's order
  } cases[] = {
      {{"--outputs", "HP 4,BP"}, {4, 2}},
      {{"--outputs", "9", "--outputs", "7"}, {4, 2}},
      {{"--outputs", " lp 2 ,LP 2"}, {0, 0}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"iir_filter", "Cutoff=7", "-i", "noise.wav"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    const Sound some = render(args, "some.wav");
    ASSERT_EQ(some.channels, static_cast<int>(c.channels.size())) << c.outputs[1];
    for (size_t i = 0; i < c.channels.size(); ++i)
      EXPECT_EQ(channel(some, static_cast<int>(i)), channel(all, c.channels[i])) << c.outputs[1] << " " << i;
  }
}

TEST_F(Routing, EveryOutputThatGoesNowhereIsNamedOnStderr) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"iir_filter"}, ""},
      {{"iir_filter", ":", "reverb"}, "modhost: note: iir_filter: \"BP\", \"HP 2\", \"HP 4\" go nowhere\n"},
      {{"reverb", ":", "iir_filter"}, "modhost: note: reverb: \"R Out\" goes nowhere\n"},
      {{"iir_filter", ":", "rescaler", "0=^7"},
       "modhost: note: iir_filter: \"LP 2\", \"LP 4\", \"HP 2\", \"HP 4\" go nowhere\n"},
      {{"iir_filter", "--outputs", "BP"},
       "modhost: note: iir_filter: \"LP 2\", \"LP 4\", \"HP 2\", \"HP 4\" go nowhere\n"},
      {{"granulator"}, "modhost: note: granulator: \"Latency (ms)\" goes nowhere\n"},
      {{"granulator", "--outputs", "Output,Latency (ms)"}, ""},
      {{"iir_filter", ":", "iir_filter", "--outputs", "LP 2,LP 4,BP,HP 2"},
       "modhost: note: iir_filter#1: \"LP 4\", \"BP\", \"HP 2\", \"HP 4\" go nowhere\n"
       "modhost: note: iir_filter#2: \"HP 4\" goes nowhere\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-i", "noise.wav", "-o", "out.wav"});
    const RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The notes, whatever else the render says on stderr.
    std::string notes;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("modhost: note: ", 0) == 0) notes += line + "\n";
    EXPECT_EQ(notes, c.err) << c.args[0] << " ... " << c.args.back();
  }
}

TEST_F(Routing, BadRoutesAreRefusedWithOneLineBeforeRendering) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"iir_filter", ":", "reverb", "Mono<-BP"}, "reverb has no pin 'Mono'; its pins: 0 L In (mono)"},
      {{"iir_filter", ":", "reverb", "0<-Band"}, "iir_filter has no pin 'Band'"},
      {{"iir_filter", ":", "reverb", "0=^10"}, "iir_filter has no pin '10'"},
      {{"iir_filter", ":", "reverb", "11=^7"}, "reverb has no pin '11'"},
      {{"iir_filter", ":", "reverb", "0=^-1"}, "iir_filter has no pin '-1'"},
      {{"iir_filter", ":", "reverb", "0<-BP", "L In (mono)=^HP 2"},
       "reverb: \"L In (mono)\" is routed twice"},
      {{"iir_filter", ":", "reverb", "Mix=2", "Mix<-BP"}, "reverb: \"Mix\" is both set and routed"},
      {{"iir_filter", ":", "reverb", "Mix<-BP", "8=@noise.wav"}, "reverb: \"Mix\" is both set and routed"},
      {{"iir_filter", ":", "reverb", "L Out<-BP"}, "reverb: \"L Out\" is an output"},
      {{"iir_filter", ":", "reverb", "Mode<-BP"}, "reverb: \"Mode\" is an input that is not audio"},
      {{"iir_filter", ":", "reverb", "Use Sleep Mode?<-BP"}, "reverb: \"Use Sleep Mode?\" is a setting"},
      {{"iir_filter", ":", "reverb", "0<-Cutoff"}, "iir_filter: \"Cutoff\" is an input"},
      {{"iir_filter", ":", "reverb", "<-BP"}, "'<-BP' after reverb is not INPUT<-OUTPUT or INPUT=^OUTPUT"},
      {{"iir_filter", ":", "reverb", "0=^"}, "'0=^' after reverb is not INPUT<-OUTPUT or INPUT=^OUTPUT"},
      {{"iir_filter", "0=^7"}, "iir_filter is first in the chain, so '0=^7' has no module before it"},
      {{"iir_filter", "--outputs", "Cutoff"}, "iir_filter: \"Cutoff\" is an input"},
      {{"iir_filter", "--outputs", "BP,Notch"}, "iir_filter has no pin 'Notch'"},
  };
  const std::vector<std::string> before = files();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"render"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-i", "noise.wav", "-o", "out.wav"});
    const RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files(), before) << "nothing is left behind";
  }
}

TEST_F(Routing, InfoSaysWhatAModuleTakesAndGivesByDefault) {
  const struct {
    const char* module;
    const char* takes;
    const char* gives;
  } cases[] = {
      {"rescaler", "0 Input", "1 Output"},
      {"iir_filter", "0 Input", "5 LP 2, 6 LP 4, 7 BP, 8 HP 2, 9 HP 4"},
      {"reverb", "0 L In \\(mono\\), 1 R In", "2 L Out, 3 R Out"},
      {"granulator", "0 Input", "12 Output"},
      {"oscillator", "no signal \\(it goes first\\)", "3 Signal Out"},
  };
  for (const auto& c : cases) {
    const RunResult r = run({"info", c.module});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string("\n  takes  ") + c.takes + "\n"))) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(std::string("\n  gives  ") + c.gives + "\n"))) << r.out;
  }
}

}  // namespace
}  // namespace testing_support
