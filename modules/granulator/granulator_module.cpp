/*
 * Binds host pin buffers and settings to a grain engine and decides, on each pin status change,
 * whether audio blocks are rendered or filled with zeros. Opening creates the pins, sizes and
 * prepares the engine, and installs a provisional process routine. Later status changes replace
 * that routine, so the audio path itself never tests which mode applies. Both rendering routines
 * meet in one helper, which shifts the buffers to the requested span and passes the engine the
 * process-wide random generator.
 */
#include "granulator_module.h"

#include <algorithm>
#include <climits>
#include <ctime>

#include "envelope_tables.h"
#include "framework/module_entry.h"
#include "granulator_pins.h"
#include "granulator_queries.h"
#include "granulator_texts.h"
#include "random_generator.h"

namespace {

using namespace granulator_pins;

// One generator for every instance in the process: each grain start of any instance draws from
// it, and every open reseeds it.
RandomGenerator sharedRandom;

constexpr char kMillisecondRange[] = "200,0,200,0";

}  // namespace

const ModuleEntry kModuleEntry =
    moduleEntry<GranulatorModule>(ModuleTexts{kGranulatorName, kGranulatorId, kGranulatorAbout});

// The variable behind each address must match the declared type: buffer pins take the address of a
// float pointer, Enum pins an int16_t, Float pins a float. An index outside the list, such as 15,
// returns false and leaves p untouched.
bool GranulatorModule::getPinProperties(int index, PinProperties& p) {
  using namespace PinDirection;
  using PinDataType::AudioBuffer;
  switch (index) {
    case kInput: declarePin(p, &audioIn, Input, AudioBuffer, kLabels[kInput], "0"); return true;
    case kPitch: declarePin(p, &pitch, Input, AudioBuffer, kLabels[kPitch], "5"); return true;
    case kGrainSize:
      declarePin(p, &grainSize, Input, AudioBuffer, kLabels[kGrainSize], "20", kMillisecondRange);
      return true;
    case kGrainRate:
      declarePin(p, &grainRate, Input, AudioBuffer, kLabels[kGrainRate], "20", kMillisecondRange);
      return true;
    case kPitchVar: declarePin(p, &pitchVar, Input, AudioBuffer, kLabels[kPitchVar], "0"); return true;
    case kGrainSizeVar:
      declarePin(p, &grainSizeVar, Input, AudioBuffer, kLabels[kGrainSizeVar], "0");
      return true;
    case kGrainRateVar:
      declarePin(p, &grainRateVar, Input, AudioBuffer, kLabels[kGrainRateVar], "0");
      return true;
    case kPhaseShift: declarePin(p, &phaseShift, Input, AudioBuffer, kLabels[kPhaseShift], "0"); return true;
    case kOffOn: declarePin(p, &onOff, Input, PinDataType::Enum, kLabels[kOffOn], "1", "off,on"); return true;
    case kEnvelopeType:
      declarePin(p, &envelopeType, Input, PinDataType::Enum, kLabels[kEnvelopeType], "1", kEnvelopeEntries);
      return true;
    case kGlissAllowance:
      // Entries are name=value, as in the oscillator's Waveform list: choosing "3" stores 8, so
      // glissAllowance receives a power of two from 1 to 128, not the entry's position.
      declarePin(p, &glissAllowance, Input, PinDataType::Enum, kLabels[kGlissAllowance], "1",
                 "0=1,1=2,2=4,3=8,4=16,5=32,6=64,7=128");
      return true;
    case kLatency: declarePin(p, &latencyOut, Output, AudioBuffer, kLabels[kLatency], nullptr); return true;
    case kOutput: declarePin(p, &audioOut, Output, AudioBuffer, kLabels[kOutput], nullptr); return true;
    case kMaxBuffer:
      declarePin(p, &maxBufferMs, Parameter, PinDataType::Float, kLabels[kMaxBuffer], "500");
      return true;
    case kGrainPitch:
      declarePin(p, &grainPitchMode, Parameter, PinDataType::Enum, kLabels[kGrainPitch], "0",
                 "Fixed,Variable");
      return true;
    default: return false;
  }
}

void GranulatorModule::open() {
  createPins();
  setProcessRoutine<&GranulatorModule::processFixedPitch>();  // the first status change picks the real choice
  // Must follow createPins, which binds maxBufferMs to its pin.
  engine.resizeRecordBuffer(getSampleRate(), maxBufferMs);
  engine.createGrain();
  engine.prepare(getSampleRate());
  sharedRandom.seed(static_cast<uint32_t>(std::time(nullptr)));
  engine.fillPitchTable();
  // Float-to-integer conversions are SSE2 instructions that always truncate, so the rounding
  // mode never needs switching around the sample loop.
}

void GranulatorModule::onPinStatusChange(Pin& changed) {
  if (changed.index == kMaxBuffer) engine.resizeRecordBuffer(getSampleRate(), maxBufferMs);

  int status = PinStatus::Static;
  // Relies on the inputs being contiguous in PinIndex, 0 to 10, with the outputs after them. The
  // highest status wins, so one streaming input among static ones makes the whole result
  // streaming.
  for (int i = kInput; i <= kGlissAllowance; ++i)
    if (hasPin(i)) status = std::max(status, pin(i).status);
  if (hasPin(kLatency)) pin(kLatency).sendStatus(status, getSampleClock());
  if (hasPin(kOutput)) pin(kOutput).sendStatus(status, getSampleClock());

  // Evaluated after a change on any pin, so switching Off/On or Grain Pitch also reselects the
  // routine.
  if (status >= PinStatus::Streaming && onOff != 0) {
    if (grainPitchMode == 0)
      setProcessRoutine<&GranulatorModule::processFixedPitch>();
    else
      setProcessRoutine<&GranulatorModule::processVariablePitch>();
  } else {
    // Two blocks' worth of samples, restarted by every change that ends here; a block of 96 gives
    // 192. The doubling is done in 64 bits and capped, so a huge block size cannot overflow the
    // int32_t.
    sleepCountdown =
        static_cast<int32_t>(std::min<int64_t>(2 * static_cast<int64_t>(getBlockSize()), INT_MAX));
    setProcessRoutine<&GranulatorModule::processSilence>();
  }
}

int GranulatorModule::dispatch(int opcode, int index, int value, void* data, float opt) {
#if defined(GRANULATOR_TEST_QUERIES)
  switch (opcode) {
    case granulator_queries::seedRandom: sharedRandom.seed(static_cast<uint32_t>(value)); return 1;
    case granulator_queries::envelopeUsers: return EnvelopeTables::users();
    case granulator_queries::envelopeTables:
      return static_cast<int>(reinterpret_cast<intptr_t>(EnvelopeTables::table(1)));
    // Other opcodes go on to ModuleBase, as they do without the test queries.
    default: break;
  }
#endif
  return ModuleBase::dispatch(opcode, index, value, data, opt);
}

void GranulatorModule::renderGrains(bool variablePitch, int startOffset, int sampleCount) {
  if (sampleCount <= 0 || !allBound(audioOut)) return;
  if (!allBound(audioIn, pitch, grainSize, grainRate, pitchVar, grainSizeVar, grainRateVar, phaseShift,
                latencyOut)) {  // a pin the host never bound: nothing to render from
    std::fill(audioOut + startOffset, audioOut + startOffset + sampleCount, 0.0f);
    return;
  }
  // Fields are matched by position and every argument is a float pointer, so a swapped pair would
  // still compile. All ten are shifted alike, letting the engine count from 0 to sampleCount.
  const GrainStreams streams{audioIn + startOffset,      pitch + startOffset,      grainSize + startOffset,
                             grainRate + startOffset,    pitchVar + startOffset,   grainSizeVar + startOffset,
                             grainRateVar + startOffset, phaseShift + startOffset, latencyOut + startOffset,
                             audioOut + startOffset};
  // onOff is passed on because the routine installed by open() can run before any status change
  // has checked it.
  const GrainSettings settings{onOff != 0, variablePitch, glissAllowance, envelopeType};
  engine.render(streams, sampleCount, settings, sharedRandom);
}

// The routine is chosen as a template argument, which leaves no place for a flag, hence one thin
// wrapper per pitch mode.
void GranulatorModule::processFixedPitch(int startOffset, int sampleCount) {
  renderGrains(false, startOffset, sampleCount);
}

void GranulatorModule::processVariablePitch(int startOffset, int sampleCount) {
  renderGrains(true, startOffset, sampleCount);
}

void GranulatorModule::processSilence(int startOffset, int sampleCount) {
  // The count is tested first because a negative one would give std::fill an end before its start.
  // Only the audio output is cleared; latencyOut is not written here.
  if (sampleCount > 0 && allBound(audioOut))
    std::fill(audioOut + startOffset, audioOut + startOffset + sampleCount, 0.0f);
  // Runs even when the output is unbound, so a missing buffer does not hold up the countdown.
  countDownToSleep(sleepCountdown, sampleCount);
}
