// The reverb's pins, its open and its main process routine: controls, modes and rendering.
#include "reverb_module.h"

#include <cstdint>
#include <cstring>

#include "common/numeric.h"
#include "reverb_controls.h"

using namespace reverb_pins;

namespace {

// The reverb marks its audio inputs with the 0x200 bit for the host.
void declareAudioInput(PinProperties& p, float** member, const char* name, const char* defaultText,
                       const char* listText = nullptr) {
  declarePin(p, member, PinDirection::Input, PinDataType::AudioBuffer, name, defaultText, listText, 0x200);
}

void declareAudioOutput(PinProperties& p, float** member, const char* name) {
  declarePin(p, member, PinDirection::Output, PinDataType::AudioBuffer, name, nullptr);
}

__attribute__((target("avx2"))) void copyFloatsAvx2(float* to, const float* from, int count) {
  reverb_lanes::copyFloats<8>(to, from, count);
}

// Copies count (1 or more) samples as memmove does: a vector at a time when the two ranges do
// not overlap.
void copySamples(float* to, const float* from, int count, simd::Level level) {
  const uintptr_t target = reinterpret_cast<uintptr_t>(to), source = reinterpret_cast<uintptr_t>(from);
  const uintptr_t bytes = sizeof(float) * static_cast<uintptr_t>(count);
  if (target + bytes <= source || source + bytes <= target) {
    if (level == simd::Level::Avx2)
      copyFloatsAvx2(to, from, count);
    else
      reverb_lanes::copyFloats<4>(to, from, count);
  } else {
    std::memmove(to, from, sizeof(float) * static_cast<size_t>(count));
  }
}

}  // namespace

bool ReverbModule::getPinProperties(int index, PinProperties& p) {
  switch (index) {
    case kLeftIn: declareAudioInput(p, &leftIn, kLabels[kLeftIn], "0"); return true;
    case kRightIn: declareAudioInput(p, &rightIn, kLabels[kRightIn], "0"); return true;
    case kLeftOut: declareAudioOutput(p, &leftOut, kLabels[kLeftOut]); return true;
    case kRightOut: declareAudioOutput(p, &rightOut, kLabels[kRightOut]); return true;
    case kGate: declareAudioInput(p, &gateIn, kLabels[kGate], "0"); return true;
    case kSize: declareAudioInput(p, &sizeIn, kLabels[kSize], "5"); return true;
    case kWidth: declareAudioInput(p, &widthIn, kLabels[kWidth], "5"); return true;
    case kDamp: declareAudioInput(p, &dampIn, kLabels[kDamp], "5"); return true;
    case kMix: declareAudioInput(p, &mixIn, kLabels[kMix], "0", "5,-5,5,-5"); return true;
    case kMode:
      declarePin(p, &mode, PinDirection::Input, PinDataType::Enum, kLabels[kMode], "0", kModeEntries);
      return true;
    case kUseSleepMode:
      declarePin(p, &useSleepMode, PinDirection::Parameter, PinDataType::Enum, kLabels[kUseSleepMode], "1",
                 "No,Yes");
      return true;
    default: return false;
  }
}

void ReverbModule::open() {
  createPins();
  setProcessRoutine<&ReverbModule::processReverb>();
  blockSizeAtOpen = getBlockSize();
  // A block size below 1 gives no step to divide by: the release then runs out in one segment.
  inverseBlockSize = blockSizeAtOpen > 0 ? static_cast<float>(1.0 / blockSizeAtOpen) : 1.0f;
  halfSecondSamples = truncateToInt(getSampleRate()) / 2;
  useAvx2 = simd::detectLevel() == simd::Level::Avx2;
}

void ReverbModule::processReverb(int startOffset, int sampleCount) {
  renderSegment(startOffset, sampleCount);
}

void ReverbModule::renderSegment(int start, int count) {
  // An empty segment has no first sample to take the controls from, and it tells nothing about
  // the input or the tail: it changes nothing.
  if (count <= 0 || !allBound(leftIn, rightIn, leftOut, rightOut, gateIn, sizeIn, widthIn, dampIn, mixIn))
    return;
  const float* inL = leftIn + start;
  const float* inR = (monoInput != 0 ? leftIn : rightIn) + start;
  float* outL = leftOut + start;
  float* outR = rightOut + start;

  if (mixIn[start] <= -0.5f) {  // all dry: a plain copy, and the network rests
    copySamples(outL, inL, count, simdLevel());
    copySamples(outR, inR, count, simdLevel());
    if (!networkCleared) {
      network.clearDelays();  // keeps a frozen network's content
      networkCleared = true;
    }
    return;
  }

  const double mixPosition = applyControls(start);
  applyMode(start, mixPosition);
  network.render(inL, inR, outL, outR, count, simdLevel());
  networkCleared = false;
  activityStep(inL, inR, outL, outR, count);
}

double ReverbModule::applyControls(int start) {
  network.roomSize = reverb_controls::roomSize(sizeIn[start]);
  network.width = reverb_controls::width(widthIn[start]);
  network.damp = reverb_controls::damp(dampIn[start]);
  const double mixPosition = reverb_controls::mixPosition(mixIn[start]);
  network.wet = reverb_controls::wet(mixPosition);
  network.update();
  network.dry = reverb_controls::dry(mixPosition);
  return mixPosition;
}

void ReverbModule::applyMode(int start, double mixPosition) {
  const float gate = gateIn[start];
  if (mode == kFreeze) {
    // Holds the sound while the gate is high; a NaN gate counts as low.
    network.freeze = gate > 0.0f ? 0.5f : 0.0f;
    network.update();
    return;
  }

  // Leaving Freeze mode lets a held sound go: every other mode reverberates its input.
  if (network.freeze != 0.0f) {
    network.freeze = 0.0f;
    network.update();
  }
  if (mode != kGated) return;

  if (gate > 0.0f) {
    heldGate = gate;  // full wet, as the controls set it
  } else if (heldGate > 0.0f) {
    // Releasing: the wet gain falls by one step per segment until the fade is used up.
    network.wet = reverb_controls::releasedWet(mixPosition, gateFade);
    network.update();
    if (gateFade < 1.0f)
      gateFade += inverseBlockSize;
    else
      heldGate = 0.0f;
  } else {
    gateFade = 0.0f;
    network.wet = 0.0f;
    network.update();
  }
}
