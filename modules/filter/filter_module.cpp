#include "filter_module.h"

#include "framework/module_entry.h"

namespace {

constexpr ModuleTexts kTexts = {
    "Velmora Filter",
    "Velmora IIR Filter",
    "Velmora IIR Filter\n"
    "Resonant multimode filter by Velmora Audio",
};

enum Pins { kInput, kCutoff, kRes, kFreqScale, kGainComp, kLp2, kLp4, kBp, kHp2, kHp4 };

constexpr int16_t kOn = 1;

// Fills the fields a declaration names; a text the pin does not have is left as it is.
bool declare(PinProperties& p, void* variable, int direction, int dataType, const char* name,
             const char* defaultText = nullptr, const char* listText = nullptr) {
  p.variable = variable;
  p.direction = direction;
  p.dataType = dataType;
  p.name = name;
  if (defaultText != nullptr) p.defaultText = defaultText;
  if (listText != nullptr) p.listText = listText;
  return true;
}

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
    case kInput: return declare(p, &input, Input, AudioBuffer, "Input", "0");
    case kCutoff: return declare(p, &cutoff, Input, AudioBuffer, "Cutoff", "5");
    case kRes: return declare(p, &resonance, Input, AudioBuffer, "Res", "5");
    case kFreqScale:
      return declare(p, &freqScale, Parameter, Enum, "Freq Scale", "0", "1 Volt/Octave,1 Volt/kHz");
    case kGainComp: return declare(p, &gainCompMode, Parameter, Enum, "Gain Comp", "1", "Off,On");
    case kLp2: return declare(p, &lp2Out, Output, AudioBuffer, "LP 2");
    case kLp4: return declare(p, &lp4Out, Output, AudioBuffer, "LP 4");
    case kBp: return declare(p, &bpOut, Output, AudioBuffer, "BP");
    case kHp2: return declare(p, &hp2Out, Output, AudioBuffer, "HP 2");
    case kHp4: return declare(p, &hp4Out, Output, AudioBuffer, "HP 4");
    default: return false;
  }
}

void FilterModule::open() {
  filter.prepare(sampleRate, freqScale);
  createPins();
  char info[100] = {};
  callHost(HostOpcode::fillInfoBuffer, 0, 0, info);
}

void FilterModule::onPinStatusChange(Pin&) {
  if (!hasPin(kInput)) return;
  const int status = pin(kInput).status;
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
  countDownToSleep(sleepCountdown, sampleCount);
}

void FilterModule::render(int startOffset, int sampleCount, bool muted) {
  if (!allBound(input, cutoff, resonance, lp2Out, lp4Out, bpOut, hp2Out, hp4Out)) return;
  const FilterOutputs out{lp2Out + startOffset, lp4Out + startOffset, bpOut + startOffset,
                          hp2Out + startOffset, hp4Out + startOffset};
  filter.render(input + startOffset, cutoff + startOffset, resonance + startOffset, out, sampleCount,
                freqScale, gainCompMode == kOn, muted, kProcessorLevel);
}
