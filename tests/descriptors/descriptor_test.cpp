// What each deliverable says about itself: its descriptor and its pin table, one row a module,
// checked through the host as it reads them when it loads a library.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/descriptor_check.h"
#include "support/module_paths.h"

namespace testing_support {
namespace {

using namespace PinDirection;
using PinDataType::AudioBuffer;
using PinDataType::Enum;
using PinDataType::Float;

// The granulator's about text, a line each, every line ended by a line break.
std::string granulatorAbout() {
  // An empty entry becomes a blank line once the loop adds its break, and the tabs carry the
  // indentation, so both belong to the expected text. \xBA puts a single byte in the string; a hex
  // escape runs on over any hex digits behind it, and here the closing bracket ends it. Text added
  // straight after one that begins with a digit or a letter from a to f needs a split literal.
  const char* const lines[] = {
      "Ovren_Granulator v1.1",
      "",
      "Quick Help: (best viewed at 1280x1024 or higher resolution -- same info is in documentation)",
      "",
      "Summary: Single-stream quasi-synchronous granulator.",
      "\tBuffers input audio and releases it in discrete grains of a specified duration,",
      "\tat a specified rate. The grains may be pitch-shifted, and may be shaped using a selection",
      "\tof envelope functions.",
      "",
      "Inputs:",
      "\tInput - Audio to be processed",
      "",
      "\tPitch - Pitch shift, 1 volt/octave, 5 volts = no change",
      "",
      "\tGrain Size (ms) - Duration of each grain in milliseconds",
      "",
      "\tGrain Rate (ms) - Interval between the start of one grain and the start of",
      "\t\tthe next grain in the stream, in milliseconds. Should be set at least as",
      "\t\tlong as the Grain Size.",
      "",
      "\tPitch Var - Amount of random variation to apply to Pitch shift",
      "",
      "\tGrain Size Var - Amount of random variation to apply to Grain Size",
      "",
      "\tGrain Rate Var - Amount of random variation to apply to Grain Rate",
      "",
      "\tPhase Shift - Shifts the phase of the oscillator that drives grain production",
      "\t\tRange: 0 (for 0\xBA) to 10 (for 180\xBA)",
      "",
      "\tOff/On - Turns module completely off",
      "",
      "\tEnvelope Type - Selects the function used to shape the grain's amplitude envelope:",
      "\t\tNone | Sine | Gaussian | quasi-Gaussian | Rectified Sine | Triangle | Trapezoid",
      "",
      "\tGliss Allowance (Variable-pitch Grain mode only) - Higher settings cause the unit",
      "\t\tto start further back in the buffer to retrieve samples, to allow for an increase",
      "\t\tin pitch shift over the grain's duration. Use this if you will be increasing the",
      "\t\tamount of pitch shift over the course of individual grains. The settings correspond",
      "\t\troughly to the number of octaves of change that can be accomodated, but use the",
      "\t\tlowest setting that avoids audio glitches, to avoid adding unnecessary latency.",
      "\t\tAlso, when you increase the Gliss Allowance, check the Latency output, and make",
      "\t\tsure that you have set the Max Buffer size large enough to hold that many",
      "\t\tmilliseconds of audio.",
      "",
      "Outputs:",
      "\tLatency (ms) - Amount of time between sample recording and output.",
      "",
      "\tOutput - Audio out.",
      "",
      "Parameters:",
      "\tMax Buffer (ms) - Size of the buffer into which audio is continuously recorded,",
      "\t\tmeasured as the number of milliseconds of audio it can store.",
      "",
      "\tGrain Pitch - Selects between Fixed- and Variable-Pitch grains. A Variable-Pitch",
      "\t\tgrain responds to pitch changes within the grain, while a Fixed-Pitch grain",
      "\t\tmaintains its initial pitch throughout the length of the grain",
  };
  std::string text;
  // The break follows each entry, the last one included, so the text ends in a line break; the
  // first two entries give "Ovren_Granulator v1.1\n\n". The std::string around the entry is what
  // makes + join text, since two char pointers cannot be added.
  for (const char* line : lines) text += std::string(line) + "\n";
  return text;
}

// One deliverable and what it must say of itself. The table fills rows by position, so a member
// added or moved here affects the braces of all six rows. GoogleTest keeps copies of the rows; the
// char pointer stays valid in them because it points at a string literal.
struct Row {
  // Used three times: modulePath turns it into the library to load, PrintTo prints it, and the
  // instantiation ends the test's name with it. It must therefore be unique in the table and hold
  // nothing but letters, digits and underscores.
  const char* module;
  bool legacy;  // exports main alone and describes itself through dispatcher opcode 9
  // Filled by position as well, with the pin list last, in the module's pin order. The reverb's
  // eleven entries, for example, run as PinIndex in reverb_pins.h does, from "L In (mono)" at 0 to
  // "Use Sleep Mode?" at 10.
  ExpectedDescriptor expected;
};

// The sixth value of a pin entry. A pin with no list or range text must give nullptr in the fifth
// place to reach it, as Gate does, while Mix has "5,-5,5,-5" there.
constexpr int kHostFlag = 0x200;
// A short name for the table, standing where a row gives its flags. Five rows use it; the reverb
// gives 0x240 in that place.
constexpr int kLeftAlone = ExpectedDescriptor::kFlagsLeftAlone;

// Built on the first call and kept until the program ends, so the reference handed out stays
// valid. Being local to the function, the table depends on no order among global objects, and
// granulatorAbout runs once for it.
const std::vector<Row>& rows() {
  // An Enum pin's fourth value is a number its list stores, not a label. With explicit numbers it
  // is the one after the equals sign: "900" is Average, and "1" for Gliss Allowance is the entry
  // shown as 0. Without them it is the position from 0: "0" for the reverb's Mode is Normal, "1"
  // for Envelope Type is Sine. A further module needs one more row here and no new test.
  static const std::vector<Row> table = {
      {"rescaler",
       false,
       {"Rescaler",
        "Fennick Rescaler v1.0",
        "Fennick Rescaler v1.0\n\nRescales incoming signal in the In Low - In High range to\n"
        "Out Low - Out High range.\n\nExample:\nIn Low = -5\nIn High = 5\nOut Low = 0\nOut High = 10\n"
        "This rescales the output of a basic Oscillator to the\n0-10 Volt range.",
        2230,
        kLeftAlone,
        true,
        {
            {"Input", Input, AudioBuffer, "0"},
            {"Output", Output, AudioBuffer, "0"},
            {"In Low", Parameter, Float, "-5"},
            {"In High", Parameter, Float, "5"},
            {"Out Low", Parameter, Float, "0"},
            {"Out High", Parameter, Float, "10"},
        }}},
      {"oscillator",
       false,
       {"Orvik Oscillator 1",
        "Orvik Oscillator 1",
        "Orvik Oscillator 1 v0.9",
        2080,
        kLeftAlone,
        true,
        {
            {"Pitch", Input, AudioBuffer, "1"},
            {"Waveform", Input, Enum, "1", "Sin=1,Cos=2,Tan=3,Hypertan=4,SqrSaw=5,Square=6"},
            {"Limit", Input, AudioBuffer, "1"},
            {"Signal Out", Output, AudioBuffer, "0"},
        }}},
      // The about text: the title, the credit line, an empty line and the two lines of the
      // blurb, each ended by a line break.
      {"pitch_shifter",
       false,
       {"Orvik PitchShifter",
        "Orvik PitchShifter",
        "Orvik PitchShifter v1.0\nMade by Orvik\n\n'Almost' Realtime pitchshifting\nwith a touch of zing !\n",
        2120,
        kLeftAlone,
        true,
        {
            {"Input", Input, AudioBuffer, "0"},
            {"Pitch", Input, AudioBuffer, "5"},
            {"Bufer Size", Input, Enum, "900",
             "Small=225,Medium=450,Average=900,Large=1800,Extra Large=3600"},
            {"Output", Output, AudioBuffer, nullptr},
        }}},
      // The reverb sets flags, and writes nothing at all for another module index.
      {"reverb",
       false,
       {"Kalto-Reverb",
        "Brisane PX Reverb ",
        "Kalto-Reverb module v1.3.5\n",
        2210,
        0x240,
        false,
        {
            {"L In (mono)", Input, AudioBuffer, "0", nullptr, kHostFlag},
            {"R In", Input, AudioBuffer, "0", nullptr, kHostFlag},
            {"L Out", Output, AudioBuffer, nullptr},
            {"R Out", Output, AudioBuffer, nullptr},
            {"Gate", Input, AudioBuffer, "0", nullptr, kHostFlag},
            {"Size", Input, AudioBuffer, "5", nullptr, kHostFlag},
            {"Width", Input, AudioBuffer, "5", nullptr, kHostFlag},
            {"Damp", Input, AudioBuffer, "5", nullptr, kHostFlag},
            {"Mix", Input, AudioBuffer, "0", "5,-5,5,-5", kHostFlag},
            {"Mode", Input, Enum, "0", "Normal,Freeze,Gated"},
            {"Use Sleep Mode?", Parameter, Enum, "1", "No,Yes"},
        }}},
      {"iir_filter",
       true,
       {"Velmora Filter",
        "Velmora IIR Filter",
        "Velmora IIR Filter\nResonant multimode filter by Velmora Audio",
        0,
        kLeftAlone,
        false,
        {
            {"Input", Input, AudioBuffer, "0"},
            {"Cutoff", Input, AudioBuffer, "5"},
            {"Res", Input, AudioBuffer, "5"},
            {"Freq Scale", Parameter, Enum, "0", "1 Volt/Octave,1 Volt/kHz"},
            {"Gain Comp", Parameter, Enum, "1", "Off,On"},
            {"LP 2", Output, AudioBuffer, nullptr},
            {"LP 4", Output, AudioBuffer, nullptr},
            {"BP", Output, AudioBuffer, nullptr},
            {"HP 2", Output, AudioBuffer, nullptr},
            {"HP 4", Output, AudioBuffer, nullptr},
        }}},
      {"granulator",
       false,
       {"Ovren_Granulator",
        "OvrenGranulator 1.1+",
        granulatorAbout(),
        2230,
        kLeftAlone,
        true,
        {
            {"Input", Input, AudioBuffer, "0"},
            {"Pitch", Input, AudioBuffer, "5"},
            {"Grain Size (ms)", Input, AudioBuffer, "20", "200,0,200,0"},
            {"Grain Rate (ms)", Input, AudioBuffer, "20", "200,0,200,0"},
            {"Pitch Var", Input, AudioBuffer, "0"},
            {"Grain Size Var", Input, AudioBuffer, "0"},
            {"Grain Rate Var", Input, AudioBuffer, "0"},
            {"Phase Shift", Input, AudioBuffer, "0"},
            {"Off/On", Input, Enum, "1", "off,on"},
            {"Envelope Type", Input, Enum, "1",
             "None, Sine, Gaussian, quasi-Gaussian, Rectified Sine, Triangle, Trapezoid"},
            {"Gliss Allowance", Input, Enum, "1", "0=1,1=2,2=4,3=8,4=16,5=32,6=64,7=128"},
            {"Latency (ms)", Output, AudioBuffer, nullptr},
            {"Output", Output, AudioBuffer, nullptr},
            {"Max Buffer (ms)", Parameter, Float, "500"},
            {"Grain Pitch", Parameter, Enum, "0", "Fixed,Variable"},
        }}},
  };
  return table;
}

// Names the row in test output by its module.
void PrintTo(const Row& row, std::ostream* out) { *out << row.module; }

// Holds no state of its own and just hands the test its Row. Each row runs as a separate test, so
// a module that fails does not keep the others from being checked.
class Descriptor : public ::testing::TestWithParam<Row> {};

TEST_P(Descriptor, MatchesItsRow) {
  const Row& row = GetParam();
  auto library = loadLibrary(modulePath(row.module));
  // Ends the test when loading failed, because both calls below dereference library; an EXPECT
  // would carry on into a null pointer.
  ASSERT_TRUE(library);
  // The iir_filter row takes the first branch, since its library has to be asked through the
  // dispatcher. Both checks take the same ExpectedDescriptor, so rows are written alike either
  // way.
  if (row.legacy)
    expectLegacyDescriptor(*library, row.expected);
  else
    expectDescriptor(*library, row.expected);
}

// Gives names such as Deliverables/Descriptor.MatchesItsRow/reverb, so one module can be picked
// with --gtest_filter. Without the lambda the suffix would be the row's index, which shifts when
// rows are moved.
INSTANTIATE_TEST_SUITE_P(Deliverables, Descriptor, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& instance) { return instance.param.module; });

}  // namespace
}  // namespace testing_support
