// How the reverb stops spending time on silence: it waits for its input and its own tail to go
// quiet, fades out, clears the network, winds down for a block and then sleeps or idles. Its
// input statuses decide the routine it runs and the status it reports for both outputs.
#include "reverb_module.h"
#include "wake_scan.h"

using namespace reverb_pins;

namespace {

// The input change that counts as signal. The change is summed in double precision, so it is
// compared with 1e-8 itself rather than with the float just below it.
constexpr double kActivity = 1e-8;

// Counts samples off a countdown; once it is used up it stays where it is, so it cannot wrap.
void countDown(int32_t& countdown, int samples) {
  if (countdown > 0 && samples > 0) countdown -= samples;
}

}  // namespace

void ReverbModule::activityStep(const float* inL, const float* inR, float* outL, float* outR, int count) {
  // Each channel's first minus last sample: a constant input, of any level, counts as quiet.
  const double difference = count > 0 ? (static_cast<double>(inL[0]) - inL[count - 1]) +
                                            (static_cast<double>(inR[0]) - inR[count - 1])
                                      : 0.0;
  if (difference > kActivity || difference < -kActivity) {
    inputActive = true;
    fadedOut = false;
    setProcessRoutine<&ReverbModule::processReverb>();
    return;
  }
  if (inputActive) {  // the first quiet segment starts the half-second wait
    inputActive = false;
    sleepCountdown = halfSecondSamples;
    return;
  }
  if (!fadedOut) countDown(sleepCountdown, count);
  if (sleepCountdown > 0 || !network.isSegmentSilent() || fadedOut) return;

  // Fade this segment out to exactly 0 at its last sample.
  fadedOut = true;
  const float step = static_cast<float>(1.0 / count);
  for (int i = 0; i < count; ++i) {
    const double gain = static_cast<double>(count - 1 - i);
    outL[i] = static_cast<float>(outL[i] * gain * step);
    outR[i] = static_cast<float>(outR[i] * gain * step);
  }
  if (!networkCleared) {
    network.clearDelays();
    networkCleared = true;
  }
  sleepCountdown = blockSizeAtOpen;
  setProcessRoutine<&ReverbModule::processWindDown>();
}

void ReverbModule::processWindDown(int startOffset, int sampleCount) {
  renderSegment(startOffset, sampleCount);  // may find active input and select processReverb
  countDown(sleepCountdown, sampleCount);
  if (sleepCountdown > 0) return;
  if (!networkCleared && !fadedOut) return;
  if (useSleepMode == 1)
    callHost(HostOpcode::requestSleep);  // repeated on every further call
  else if (useAvx2)
    setProcessRoutine<&ReverbModule::processIdleAvx2>();
  else
    setProcessRoutine<&ReverbModule::processIdle>();
}

template <int W>
inline __attribute__((always_inline)) void ReverbModule::idleStep(int startOffset, int sampleCount) {
  if (!allBound(leftIn) || !reverb_lanes::anyAboveWakeLevel<W>(leftIn + startOffset, sampleCount)) return;
  setProcessRoutine<&ReverbModule::processReverb>();
  renderSegment(startOffset, sampleCount);
}

void ReverbModule::processIdle(int startOffset, int sampleCount) { idleStep<4>(startOffset, sampleCount); }

__attribute__((target("avx2"))) void ReverbModule::processIdleAvx2(int startOffset, int sampleCount) {
  idleStep<8>(startOffset, sampleCount);
}

bool ReverbModule::inputStreams(int index) {
  return hasPin(index) && pin(index).status >= PinStatus::Streaming;
}

void ReverbModule::onPinStatusChange(Pin& changed) {
  if (changed.index == kRightIn) monoInput = isPinConnected(kRightIn) ? 0 : 1;
  if (changed.index == kLeftIn && !isPinConnected(kLeftIn)) {
    // Nothing feeds the reverb any more: drop whatever it holds, frozen or not.
    network.freeze = 0.0f;
    network.update();
    network.clearDelays();
    networkCleared = true;
  }

  int status = fadedOut || networkCleared ? PinStatus::Changed : PinStatus::Streaming;
  if (inputStreams(kLeftIn) || inputStreams(kRightIn)) status = PinStatus::Streaming;
  if (hasPin(kLeftOut)) pin(kLeftOut).sendStatus(status, getSampleClock());
  if (hasPin(kRightOut)) pin(kRightOut).sendStatus(status, getSampleClock());

  if (status == PinStatus::Changed) {
    sleepCountdown = getBlockSize();
    setProcessRoutine<&ReverbModule::processWindDown>();
  } else {
    setProcessRoutine<&ReverbModule::processReverb>();
  }
}
