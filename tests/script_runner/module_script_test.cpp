// Module scripts: the text form reads back as written, bad text is refused with the line it is
// on, recordings are compared to the ulp, and a script run twice on a module records the same,
// on whichever build runs the test.
#include "module_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "recording_compare.h"
#include "rescaler/rescaler_pins.h"
#include "script_run.h"
#include "support/module_paths.h"

namespace {

using modscript::Directive;
using modscript::Script;
using modscript::SignalSpec;

// Fields other than kind and pin keep Directive's own defaults, so a caller sets just what its
// kind needs; pin stays -1 for directives that name no pin, such as Open or Process.
Directive directive(Directive::Kind kind, int pin = -1) {
  Directive d;
  d.kind = kind;
  d.pin = pin;
  return d;
}

Directive signal(int pin, SignalSpec::Kind kind, float a, float b, uint32_t n) {
  Directive d = directive(Directive::Signal, pin);
  d.signal = SignalSpec{kind, a, b, n};
  return d;
}

// One session of the rescaler: noise in, a block split in three calls, an In High change; `high` is
// the value that change writes.
Script rescalerScript(double high) {
  // Push order is script order: Session, Open, Connect and Signal take indexes 0 to 3 and the
  // first Fill is index 4. ScriptThatCannotRunSaysWhy inserts at index 5 and relies on this.
  Script s;
  Directive session = directive(Directive::Session);
  session.rate = 48000.0f;
  session.block = 100;
  session.clock = 12345;
  s.directives.push_back(session);
  s.directives.push_back(directive(Directive::Open));
  Directive connect = directive(Directive::Connect, rescaler_pins::kInput);
  connect.status = 1;
  s.directives.push_back(connect);
  s.directives.push_back(signal(rescaler_pins::kInput, SignalSpec::Noise, 0.1f, 0.5f, 0x9E3779B9u));
  // Four blocks of three calls give the 12 calls and 400 samples that the recording test expects,
  // so these numbers change together.
  for (int block = 0; block < 4; ++block) {
    s.directives.push_back(directive(Directive::Fill));
    Directive status = directive(Directive::Status, rescaler_pins::kInput);
    status.status = PinStatus::Streaming;
    if (block == 0) s.directives.push_back(status);
    if (block == 2) {
      Directive value = directive(Directive::Value, rescaler_pins::kInHigh);
      value.value = high;
      value.change = true;
      s.directives.push_back(value);
      // The directive built above is reused: in this block it was not pushed as Streaming, and
      // pin, status and change are all overwritten before the push.
      status.pin = rescaler_pins::kInHigh;
      status.status = PinStatus::Changed;
      status.change = true;
      s.directives.push_back(status);
    }
    // The calls cover the block without a gap: samples 0 to 29, an empty call at 30, then 30 to
    // 99. The empty call adds no samples but still counts as a call.
    for (auto [offset, count] : {std::pair{0, 30}, {30, 0}, {30, 70}}) {
      Directive call = directive(Directive::Process);
      call.offset = offset;
      call.count = count;
      s.directives.push_back(call);
    }
    s.directives.push_back(directive(Directive::Advance));
  }
  s.directives.push_back(directive(Directive::Close));
  return s;
}

TEST(ModuleScript, TextReadsBackAsWritten) {
  Script script = rescalerScript(-0.0);
  // These signals can follow Close because this script is only written and parsed, not run. They
  // carry values a text form easily loses: the smallest subnormal, a NaN and a negative zero.
  script.directives.push_back(
      signal(1, SignalSpec::Ramp, -1.5f, std::numeric_limits<float>::denorm_min(), 7));
  script.directives.push_back(signal(2, SignalSpec::Steps, std::nanf(""), -0.0f, 2000));
  script.directives.push_back(signal(4, SignalSpec::Const, 0.25f, 0.0f, 1));
  Script back;
  std::string error;
  ASSERT_TRUE(modscript::parseScript(modscript::toText(script), back, error)) << error;
  ASSERT_EQ(back.directives.size(), script.directives.size());
  // A NaN is unequal to itself in a plain float comparison, so the Steps directive passes only if
  // Directive's == accepts a matching NaN.
  for (size_t k = 0; k < script.directives.size(); ++k)
    EXPECT_TRUE(back.directives[k] == script.directives[k]) << "directive " << k << "\n"
                                                            << modscript::toText(script);
}

TEST(ModuleScript, BadTextIsRefusedWithItsLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "line 1"},
      {"module-script 2\nopen\n", "line 1"},
      {"module-script 1\nopen\nprocess 0\n", "line 3"},
      {"module-script 1\nsignal 0 sine 3f800000\n", "line 2"},
      {"module-script 1\nsession 472c4400 64 0 extra\n", "line 2"},
      {"module-script 1\nsignal 0 ramp 3f800000 00000000 0\n", "line 2"},
  };
  for (const auto& c : cases) {
    Script script;
    std::string error;
    EXPECT_FALSE(modscript::parseScript(c.text, script, error)) << c.text;
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << ": " << error;
  }
}

TEST(ModuleScript, UlpDistanceCountsFloatsBetween) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float tiny = std::numeric_limits<float>::denorm_min();
  // The two zeros are neighbours one step apart, so -tiny to tiny takes three steps: -tiny, -0,
  // +0, tiny. From 1 to 2 the 23 mantissa bits run through once, giving 1u << 23. From -1 to 1
  // there are 0x3F800000 steps on each side of the zeros, plus the one between them.
  const struct {
    float a, b;
    uint64_t ulps;
  } cases[] = {
      {1.0f, 1.0f, 0},
      {1.0f, std::nextafter(1.0f, 2.0f), 1},
      {1.0f, std::nextafter(1.0f, 0.0f), 1},
      {0.0f, -0.0f, 1},
      {tiny, -tiny, 3},
      {1.0f, 2.0f, 1u << 23},
      {-1.0f, 1.0f, 2 * 0x3F800000ull + 1},
      {nan, 1.0f, UINT64_MAX},
      {std::numeric_limits<float>::max(), std::numeric_limits<float>::infinity(), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(modscript::ulpDistance(c.a, c.b), c.ulps) << c.a << " " << c.b;
    EXPECT_EQ(modscript::ulpDistance(c.b, c.a), c.ulps) << c.b << " " << c.a;
  }
}

TEST(ModuleScript, SameScriptRecordsTheSameAndAChangedValueShowsWhere) {
  auto library = testing_support::loadLibrary(testing_support::modulePath("rescaler"));
  ASSERT_TRUE(library);
  // The floating-point state is read once and handed to every run, so the script is the only
  // argument that differs between them.
  const modscript::FpuState fpu = modscript::currentFpuState();
  const modscript::Recording a = modscript::runScript(*library, rescalerScript(7.0), fpu);
  const modscript::Recording b = modscript::runScript(*library, rescalerScript(7.0), fpu);
  const modscript::Recording c = modscript::runScript(*library, rescalerScript(6.0), fpu);
  ASSERT_EQ(a.error, "");
  EXPECT_EQ(a.calls, 12);
  EXPECT_EQ(a.samples, 400);  // one output, four blocks of 100
  const modscript::Comparison same = modscript::compareRecordings(a, b);
  EXPECT_TRUE(same.identical());
  EXPECT_EQ(same.samplesCompared, 400);

  // In High changes before the third block's first call (call 6): from there on every sample
  // that is not pinned to a range end differs.
  const modscript::Comparison changed = modscript::compareRecordings(a, c);
  EXPECT_FALSE(changed.identical());
  EXPECT_EQ(changed.call, 6);
  EXPECT_EQ(changed.sample, 0);
  EXPECT_EQ(changed.pin, 1);
  // Blocks 2 and 3 hold 200 samples, hence the upper limit; more than 100 differing means the
  // change lasts beyond block 2 into block 3.
  EXPECT_GT(changed.samplesDiffering, 100);
  EXPECT_LE(changed.samplesDiffering, 200);
  EXPECT_GT(changed.largestUlps, 0u);

  // Holding In High still removes the change: the recording is the one before it.
  const modscript::Recording held =
      modscript::runScript(*library, modscript::holdingStill(rescalerScript(6.0), {3}), fpu);
  const modscript::Recording unchangedHigh =
      modscript::runScript(*library, modscript::holdingStill(rescalerScript(7.0), {3}), fpu);
  // The two scripts differ only in the value written to In High, so once that change is held back
  // they must record alike.
  EXPECT_TRUE(modscript::compareRecordings(held, unchangedHigh).identical());
  // Recording a still changes In High to 7.0, so this would fail if the held value were itself
  // 7.0.
  EXPECT_FALSE(modscript::compareRecordings(held, a).identical());
}

TEST(ModuleScript, ScriptThatCannotRunSaysWhy) {
  auto library = testing_support::loadLibrary(testing_support::modulePath("rescaler"));
  ASSERT_TRUE(library);
  Script script = rescalerScript(7.0);
  Directive call = directive(Directive::Process);
  call.offset = 90;
  call.count = 11;  // past the block of 100
  // Index 5 falls just after the first Fill, inside the open session. The call would end at 90 +
  // 11 = 101, one sample past the block.
  script.directives.insert(script.directives.begin() + 5, call);
  const modscript::Recording r = modscript::runScript(*library, script, modscript::currentFpuState());
  EXPECT_NE(r.error.find("outside the block"), std::string::npos) << r.error;
}

}  // namespace
