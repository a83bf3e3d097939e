#include "oscillator_module.h"

#include "framework/module_entry.h"
#include "oscillator_pins.h"

namespace {

constexpr ModuleTexts kTexts = {
    "Orvik Oscillator 1",
    "Orvik Oscillator 1",
    "Orvik Oscillator 1 v0.9",
};

using namespace oscillator_pins;

static_assert(int{kSin} == PhaseOscillator::kSin && int{kCos} == PhaseOscillator::kCos &&
                  int{kTan} == PhaseOscillator::kTan && int{kHypertan} == PhaseOscillator::kHypertan &&
                  int{kSqrSaw} == PhaseOscillator::kSqrSaw && int{kSquare} == PhaseOscillator::kSquare,
              "the Waveform list stores the oscillator's own waveform numbers");

}  // namespace

const ModuleEntry kModuleEntry = moduleEntry<OscillatorModule>(kTexts);

// Called by the host (opcode 6) and by createPins: the answers never change.
bool OscillatorModule::getPinProperties(int index, PinProperties& p) {
  using namespace PinDirection;
  using PinDataType::AudioBuffer;
  switch (index) {
    case kPitch: declarePin(p, &pitch, Input, AudioBuffer, kLabels[kPitch], "1"); return true;
    case kWaveform:
      declarePin(p, &waveform, Input, PinDataType::Enum, kLabels[kWaveform], "1", kWaveformEntries);
      return true;
    case kLimit: declarePin(p, &limit, Input, AudioBuffer, kLabels[kLimit], "1"); return true;
    case kSignalOut: declarePin(p, &signalOut, Output, AudioBuffer, kLabels[kSignalOut], "0"); return true;
    default: return false;
  }
}

// Called by the host through opcode 0, before any process call; the pins are allocated here.
void OscillatorModule::open() {
  setProcessRoutine<&OscillatorModule::processSignal>();
  createPins();
  oscillator.prepare(sampleRate);  // the rate is read here only
  if (hasPin(kSignalOut)) pin(kSignalOut).sendStatus(PinStatus::Streaming, getSampleClock());
}

void OscillatorModule::processSignal(int startOffset, int sampleCount) {
  // An empty span has no sample to take the controls from.
  if (sampleCount <= 0 || startOffset < 0) return;
  if (!allBound(limit, pitch, signalOut)) return;
  const float bend = PhaseOscillator::clampLimit(limit[startOffset]);
  oscillator.setPitch(pitch[startOffset]);
  oscillator.render(waveform, bend, signalOut + startOffset, sampleCount, simd::processLevel());
}
