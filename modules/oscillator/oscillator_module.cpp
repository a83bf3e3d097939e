#include "oscillator_module.h"

#include <new>

#include "framework/module_entry.h"

namespace {

constexpr ModuleTexts kTexts = {
    "Orvik Oscillator 1",
    "Orvik Oscillator 1",
    "Orvik Oscillator 1 v0.9",
};

enum Pins { kPitch, kWaveform, kLimit, kSignalOut };

}  // namespace

int describeModule(int moduleIndex, ModuleProperties* properties) {
  return writeModuleProperties(moduleIndex, properties, kTexts);
}

ModuleBase* constructModule(HostCallback callback, void* hostHandle) {
  return new (std::nothrow) OscillatorModule(callback, hostHandle);
}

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
  setProcessFunction(processSignal);
  createPins();
  oscillator.prepare(sampleRate);  // the rate is read here only
  if (hasPin(kSignalOut)) pin(kSignalOut).sendStatus(PinStatus::Streaming, getSampleClock());
}

void HOST_CDECL OscillatorModule::processSignal(ModuleBase* module, int startOffset, int sampleCount) {
  auto* self = static_cast<OscillatorModule*>(module);
  // An empty span has no sample to take the controls from.
  if (sampleCount <= 0 || startOffset < 0) return;
  if (self->limit == nullptr || self->pitch == nullptr || self->signalOut == nullptr) return;
  const float bend = PhaseOscillator::clampLimit(self->limit[startOffset]);
  self->oscillator.setPitch(self->pitch[startOffset]);
  self->oscillator.render(self->waveform, bend, self->signalOut + startOffset, sampleCount, simd::processLevel());
}
