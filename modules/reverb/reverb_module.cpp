// The reverb's pins, its open and its main process routine: controls, modes and rendering.
#include "reverb_module.h"

#include <climits>
#include <cstring>

#include "reverb_controls.h"

namespace {

// The reverb marks its audio inputs with this bit for the host.
constexpr int kAudioInputFlags = 0x200;

// Truncates toward zero; a value outside the int range (or a NaN) gives INT_MIN, as the SSE2
// conversion does.
int truncateToInt(float x) {
  if (!(x > -2147483649.0f && x < 2147483648.0f)) return INT_MIN;
  return static_cast<int>(x);
}

}  // namespace

bool ReverbModule::getPinProperties(int index, PinProperties& p) {
  using namespace PinDirection;
  constexpr int kAudio = PinDataType::AudioBuffer;
  constexpr int kEnum = PinDataType::Enum;
  switch (index) {
    case kLeftIn: declarePin(p, &leftIn, Input, kAudio, "L In (mono)", "0", nullptr, kAudioInputFlags); return true;
    case kRightIn: declarePin(p, &rightIn, Input, kAudio, "R In", "0", nullptr, kAudioInputFlags); return true;
    case kLeftOut: declarePin(p, &leftOut, Output, kAudio, "L Out", nullptr); return true;
    case kRightOut: declarePin(p, &rightOut, Output, kAudio, "R Out", nullptr); return true;
    case kGate: declarePin(p, &gateIn, Input, kAudio, "Gate", "0", nullptr, kAudioInputFlags); return true;
    case kSize: declarePin(p, &sizeIn, Input, kAudio, "Size", "5", nullptr, kAudioInputFlags); return true;
    case kWidth: declarePin(p, &widthIn, Input, kAudio, "Width", "5", nullptr, kAudioInputFlags); return true;
    case kDamp: declarePin(p, &dampIn, Input, kAudio, "Damp", "5", nullptr, kAudioInputFlags); return true;
    case kMix: declarePin(p, &mixIn, Input, kAudio, "Mix", "0", "5,-5,5,-5", kAudioInputFlags); return true;
    case kMode: declarePin(p, &mode, Input, kEnum, "Mode", "0", "Normal,Freeze,Gated"); return true;
    case kUseSleepMode: declarePin(p, &useSleepMode, Parameter, kEnum, "Use Sleep Mode?", "1", "No,Yes"); return true;
    default: return false;
  }
}

// Called by the host before the first process call.
void ReverbModule::open() {
  createPins();
  setProcessFunction(processReverb);
  blockSizeAtOpen = getBlockSize();
  // A block size below 1 gives no step to divide by: the release then runs out in one segment.
  inverseBlockSize = blockSizeAtOpen > 0 ? static_cast<float>(1.0 / blockSizeAtOpen) : 1.0f;
  halfSecondSamples = truncateToInt(getSampleRate()) / 2;
}

void HOST_CDECL ReverbModule::processReverb(ModuleBase* module, int startOffset, int sampleCount) {
  static_cast<ReverbModule*>(module)->renderSegment(startOffset, sampleCount);
}

bool ReverbModule::buffersBound() const {
  return leftIn != nullptr && rightIn != nullptr && leftOut != nullptr && rightOut != nullptr && gateIn != nullptr &&
         sizeIn != nullptr && widthIn != nullptr && dampIn != nullptr && mixIn != nullptr;
}

void ReverbModule::renderSegment(int start, int count) {
  // An empty segment has no first sample to take the controls from, and it tells nothing about
  // the input or the tail: it changes nothing.
  if (count <= 0 || !buffersBound()) return;
  const float* inL = leftIn + start;
  const float* inR = (monoInput != 0 ? leftIn : rightIn) + start;
  float* outL = leftOut + start;
  float* outR = rightOut + start;

  if (mixIn[start] <= -0.5f) {  // all dry: a plain copy, and the network rests
    std::memmove(outL, inL, sizeof(float) * static_cast<size_t>(count));
    std::memmove(outR, inR, sizeof(float) * static_cast<size_t>(count));
    if (!networkCleared) {
      network.clearDelays();  // keeps a frozen network's content
      networkCleared = true;
    }
    return;
  }

  const double mixPosition = applyControls(start);
  applyMode(start, mixPosition);
  network.render(inL, inR, outL, outR, count);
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
