#include "oscillator_module.h"

#include "framework/module_entry.h"

namespace {

constexpr ModuleTexts kTexts = {
    "Orvik Oscillator 1",
    "Orvik Oscillator 1",
    "Orvik Oscillator 1 v0.9",
};

enum Pins { kPitch, kWaveform, kLimit, kSignalOut };

}  // namespace

const ModuleEntry kModuleEntry = moduleEntry<OscillatorModule>(kTexts);

// Called by the host (opcode 6) and by createPins: the answers never change.
bool OscillatorModule::getPinProperties(int index, PinProperties& p) {
  switch (index) {
    case kPitch:
      declarePin(p, &pitch, PinDirection::Input, PinDataType::AudioBuffer, "Pitch", "1");
      return true;
    case kWaveform:
      declarePin(p, &waveform, PinDirection::Input, PinDataType::Enum, "Waveform", "1",
                 "Sin=1,Cos=2,Tan=3,Hypertan=4,SqrSaw=5,Square=6");
      return true;
    case kLimit:
      declarePin(p, &limit, PinDirection::Input, PinDataType::AudioBuffer, "Limit", "1");
      return true;
    case kSignalOut:
      declarePin(p, &signalOut, PinDirection::Output, PinDataType::AudioBuffer, "Signal Out", "0");
      return true;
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
