// The reverb: a stereo reverberator with size, width, damping and mix controls, Normal, Freeze
// and Gated modes, and a silence detector that fades out, winds down and then sleeps or idles.
#pragma once

#include <cstdint>

#include "framework/module_base.h"
#include "reverb_network.h"
#include "reverb_pins.h"

// The module object holds the network and all of its delay memory, so an instance is one
// allocation and nothing is allocated after construction. open must run before the first
// process call; the host binds every pin before it calls process.
class ReverbModule : public ModuleBase {
 public:
  using ModuleBase::ModuleBase;

  // Called by the host (and by createPins) to enumerate the pins; the answers never change.
  bool getPinProperties(int index, PinProperties& properties) override;
  // Called by the host through the dispatcher before the first process call.
  void open() override;
  // Called by the framework for each status event the host sends: follows the inputs' wiring,
  // reports both outputs and picks the process routine. No allocation, no locks.
  void onPinStatusChange(Pin& pin) override;

  // Renders while the input or the tail sounds.
  // Called by the host on its audio thread: no allocation, no locks.
  void processReverb(int startOffset, int sampleCount);
  // Renders one more block after the fade-out, then asks to sleep or drops to an idle routine.
  // Called by the host on its audio thread: no allocation, no locks.
  void processWindDown(int startOffset, int sampleCount);
  // Renders nothing until "L In (mono)" carries signal; the second scans with AVX2 and is the
  // one chosen where the processor has it.
  // Called by the host on its audio thread: no allocation, no locks.
  void processIdle(int startOffset, int sampleCount);
  void processIdleAvx2(int startOffset, int sampleCount);

 private:
  void renderSegment(int start, int count);
  // Sets the network from the controls at the segment's first sample; returns the mix position.
  double applyControls(int start);
  void applyMode(int start, double mixPosition);
  // Judges the rendered segment and moves towards the fade-out and the wind-down.
  void activityStep(const float* inL, const float* inR, float* outL, float* outR, int count);
  bool inputStreams(int index);
  template <int W>
  void idleStep(int startOffset, int sampleCount);
  simd::Level simdLevel() const { return useAvx2 ? simd::Level::Avx2 : simd::Level::Sse2; }

  ReverbNetwork network;
  float* gateIn = nullptr;
  float* leftIn = nullptr;
  float* rightIn = nullptr;
  float* leftOut = nullptr;
  float* rightOut = nullptr;
  float* sizeIn = nullptr;
  float* widthIn = nullptr;
  float* dampIn = nullptr;
  float* mixIn = nullptr;
  float inverseBlockSize = 0.0f;  // the Gated release's step per segment
  int16_t mode = reverb_pins::kNormal;
  int16_t useSleepMode = 1;
  float heldGate = 0.0f;  // the last gate above 0; 0 once a release has run out
  float gateFade = 0.0f;  // release position: 0 is full wet
  int32_t monoInput = 0;  // nonzero: "R In" is unconnected and the left input feeds both channels
  int32_t sleepCountdown = 0;
  int32_t halfSecondSamples = 0;
  int32_t blockSizeAtOpen = 0;
  bool fadedOut = true;        // faded out and winding down or idle; also true until first active input
  bool networkCleared = true;  // the delay memory was cleared and nothing has been rendered since
  bool inputActive = false;    // the last rendered segment's input was judged active
  bool useAvx2 = false;        // the processor runs the network's AVX2 path; chosen at open
};
