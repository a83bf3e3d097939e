/*
 * Presents the filter to the host as a module and carries the host's buffers and settings into it.
 * getPinProperties ties each pin to a member, and render passes those members to the filter, moved
 * on to the part of the block in hand. onPinStatusChange picks which of two process routines runs
 * next; they share render and differ in muting and in the countdown to sleep.
 */
#include "filter_module.h"

#include "filter_pins.h"
#include "framework/module_entry.h"

namespace {

constexpr ModuleTexts kTexts = {
    "Velmora Filter",
    "Velmora IIR Filter",
    "Velmora IIR Filter\n"
    "Resonant multimode filter by Velmora Audio",
};

using namespace filter_pins;

constexpr int16_t kOn = 1;

static_assert(int{kOneVoltPerOctave} == kVoltPerOctave && int{kOneVoltPerKilohertz} == kVoltPerKilohertz,
              "the Freq Scale list stores the filter's own cutoff scales");

// The processor's instruction level, the same for every instance: read once as the library loads
// and never written again, the one value the instances share.
const simd::Level kProcessorLevel = simd::detectLevel();

}  // namespace

// The module keeps no flags of its own (its routine tells whether it is muted), which leaves room
// in the filter for its frequency key: an instance stays at 288 bytes on both builds.
static_assert(sizeof(FilterModule) <= 288, "an instance no larger than 288 bytes");

const ModuleEntry kModuleEntry = moduleEntry<FilterModule>(kTexts);

FilterModule::FilterModule(HostCallback callback, void* hostHandle) : ModuleBase(callback, hostHandle) {
  setProcessRoutine<&FilterModule::processFilter>();
}

bool FilterModule::getPinProperties(int index, PinProperties& p) {
  using namespace PinDirection;
  using namespace PinDataType;
  switch (index) {
    case kInput: declarePin(p, &input, Input, AudioBuffer, kLabels[kInput], "0"); return true;
    // Taken as 5 V, a signal of 0.5, the default gives 2^(10 * 0.5 - 5) = 1 and so a cutoff of 440
    // Hz on the octave scale.
    case kCutoff: declarePin(p, &cutoff, Input, AudioBuffer, kLabels[kCutoff], "5"); return true;
    case kRes: declarePin(p, &resonance, Input, AudioBuffer, kLabels[kRes], "5"); return true;
    case kFreqScale:
      declarePin(p, &freqScale, Parameter, Enum, kLabels[kFreqScale], "0", kFreqScaleEntries);
      return true;
    case kGainComp:
      declarePin(p, &gainCompMode, Parameter, Enum, kLabels[kGainComp], "1", "Off,On");
      return true;
    case kLp2: declarePin(p, &lp2Out, Output, AudioBuffer, kLabels[kLp2]); return true;
    case kLp4: declarePin(p, &lp4Out, Output, AudioBuffer, kLabels[kLp4]); return true;
    case kBp: declarePin(p, &bpOut, Output, AudioBuffer, kLabels[kBp]); return true;
    case kHp2: declarePin(p, &hp2Out, Output, AudioBuffer, kLabels[kHp2]); return true;
    case kHp4: declarePin(p, &hp4Out, Output, AudioBuffer, kLabels[kHp4]); return true;
    default: return false;
  }
}

void FilterModule::open() {
  filter.prepare(sampleRate, freqScale);
  createPins();
  char info[100] = {};
  callHost(HostOpcode::fillInfoBuffer, 0, 0, info);
}

// The pin that changed is ignored and the input's status read afresh, so a change on any pin sends
// that status out again and, with the input stopped, restarts the countdown from a full block.
void FilterModule::onPinStatusChange(Pin&) {
  if (!hasPin(kInput)) return;
  const int status = pin(kInput).status;
  // Relies on the five outputs standing together in PinIndex, from kLp2 to kHp4.
  for (int output = kLp2; output <= kHp4; ++output)
    if (hasPin(output)) pin(output).sendStatus(status, renderClock());
  if (status < PinStatus::Streaming) {
    sleepCountdown = getBlockSize();
    setProcessRoutine<&FilterModule::processFilterCountdown>();
  } else {
    setProcessRoutine<&FilterModule::processFilter>();
  }
}

void FilterModule::processFilter(int startOffset, int sampleCount) {
  render(startOffset, sampleCount, false);
}

void FilterModule::processFilterCountdown(int startOffset, int sampleCount) {
  render(startOffset, sampleCount, true);
  // Comes after render, so this part's muted output is written before the countdown can run out.
  countDownToSleep(sleepCountdown, sampleCount);
}

void FilterModule::render(int startOffset, int sampleCount, bool muted) {
  // One missing buffer skips the whole call, before any offset is added to a null pointer; the
  // countdown routine still counts these samples.
  if (!allBound(input, cutoff, resonance, lp2Out, lp4Out, bpOut, hp2Out, hp4Out)) return;
  const FilterOutputs out{lp2Out + startOffset, lp4Out + startOffset, bpOut + startOffset,
                          hp2Out + startOffset, hp4Out + startOffset};
  // Both settings are read at each call, so a change takes effect from the next one; a
  // gainCompMode other than 1 counts as off.
  filter.render(input + startOffset, cutoff + startOffset, resonance + startOffset, out, sampleCount,
                freqScale, gainCompMode == kOn, muted, kProcessorLevel);
}
