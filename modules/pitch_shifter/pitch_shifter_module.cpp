#include "pitch_shifter_module.h"

#include <new>

#include "framework/module_entry.h"
#include "pitch_shifter_pins.h"

namespace {

constexpr ModuleTexts kTexts = {
    "Orvik PitchShifter",
    "Orvik PitchShifter",
    "Orvik PitchShifter v1.0\n"
    "Made by Orvik\n"
    "\n"
    "'Almost' Realtime pitchshifting\n"
    "with a touch of zing !\n",
};

using namespace pitch_shifter_pins;

// Size of the scratch buffer the host fills at open; nothing is read back from it.
constexpr int kInfoBufferSize = 100;

}  // namespace

int describeModule(int moduleIndex, ModuleProperties* properties) {
  return writeModuleProperties(moduleIndex, properties, kTexts);
}

ModuleBase* constructModule(HostCallback callback, void* hostHandle) {
  return new (std::nothrow) PitchShifterModule(callback, hostHandle);
}

// Called by the host (opcode 6) and by createPins: the answers never change.
bool PitchShifterModule::getPinProperties(int index, PinProperties& p) {
  using namespace PinDirection;
  using PinDataType::AudioBuffer;
  switch (index) {
    case kInput: declarePin(p, &input, Input, AudioBuffer, kLabels[kInput], "0"); return true;
    case kPitch: declarePin(p, &pitch, Input, AudioBuffer, kLabels[kPitch], "5"); return true;
    case kBufferSize:
      declarePin(p, &bufferSizeSetting, Input, PinDataType::Enum, kLabels[kBufferSize], "900",
                 "Small=225,Medium=450,Average=900,Large=1800,Extra Large=3600");
      return true;
    case kOutput: declarePin(p, &output, Output, AudioBuffer, kLabels[kOutput], nullptr); return true;
    default: return false;
  }
}

// Called by the host through opcode 0, before any process call; the pins are allocated here.
void PitchShifterModule::open() {
  shifter.prepare();
  createPins();
  setProcessFunction(processShift);
  if (hasPin(kOutput)) pin(kOutput).sendStatus(PinStatus::Streaming, getSampleClock());
  char info[kInfoBufferSize] = {};
  callHost(HostOpcode::fillInfoBuffer, 0, 0, info);
}

void HOST_CDECL PitchShifterModule::processShift(ModuleBase* module, int startOffset, int sampleCount) {
  auto* self = static_cast<PitchShifterModule*>(module);
  self->shifter.setBufferLength(self->bufferSizeSetting);
  // An empty span has no pitch sample to take and nothing to render.
  if (sampleCount <= 0 || startOffset < 0) return;
  if (self->input == nullptr || self->pitch == nullptr || self->output == nullptr) return;
  self->shifter.setPitch(self->pitch[startOffset]);
  self->shifter.process(self->input + startOffset, self->output + startOffset, sampleCount, simd::processLevel());
}
