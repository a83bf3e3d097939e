/*
 * Builds the fixed list of benchmark cases, pairing each module path and its input feeds with a
 * factory for the comparison routine. A benchmark program opens the module, then hands it to the
 * factory, which looks up buffers by pin name, creates the routine's state and returns a closure
 * that renders one block per call. The closures hold raw pointers into the module's buffers, so
 * the module must outlive them; their own buffers and state sit behind shared pointers and carry
 * on from block to block. The granulator and reverb factories also render about half a second
 * before returning, so timing starts past their start-up.
 */
#include "bench_cases.h"

#include <algorithm>
#include <memory>

#include "reference/filter_reference.h"
#include "reference/granulator_reference.h"
#include "reference/oscillator_reference.h"
#include "reference/pitch_shifter_reference.h"
#include "reference/rescaler_reference.h"
#include "reference/reverb_reference.h"

namespace bench {
namespace {

// Must equal the rate at which the benchmark programs open the modules, each of which has its own
// constant; otherwise the two timed columns would cover different work.
constexpr float kSampleRate = 44100.0f;

// Keeps a result the compiler could otherwise drop.
volatile int sink = 0;

// An output buffer of the straightforward routine.
std::shared_ptr<std::vector<float>> outputBuffer(int blockSize) {
  // Shared ownership lets the closures be copied, as std::function requires, with each copy
  // writing to the same samples.
  return std::make_shared<std::vector<float>>(static_cast<size_t>(blockSize), 0.0f);
}

// ---- rescaler ----

ReferenceBlock rescalerReference(StreamedModule& module, int blockSize) {
  // Only the address is captured below, so the routine reads whatever the buffer holds when a
  // block is rendered.
  const float* in = module.buffer("Input");
  auto out = outputBuffer(blockSize);
  auto mapping = std::make_shared<reference::RescalerReference>();
  // The captured shared pointers are const inside the closure but their targets are not, so state
  // can change without a mutable lambda.
  return [=] { mapping->process(in, out->data(), blockSize); };
}

// ---- oscillator ----

BenchCase oscillatorCase(const char* path, int waveform) {
  // waveform is copied into the factory, which stays in the case list long after this function
  // returns. path is kept as a bare pointer, so callers must pass text that lives as long as the
  // list, such as a literal.
  auto make = [waveform](StreamedModule& module, int blockSize) -> ReferenceBlock {
    const float* pitch = module.buffer("Pitch");
    const float* limit = module.buffer("Limit");
    auto out = outputBuffer(blockSize);
    auto oscillator = std::make_shared<reference::OscillatorReference>();
    oscillator->open(kSampleRate);
    return [=] { oscillator->process(pitch, limit, waveform, out->data(), blockSize); };
  };
  // 7 V: 1760 Hz, so that even the clipped waves change within the smallest block.
  return {"oscillator",
          path,
          {{"Waveform", Feed::Constant, static_cast<double>(waveform)}, {"Pitch", Feed::Held, 7}},
          false,
          make};
}

// ---- pitch shifter ----

ReferenceBlock pitchShifterReference(StreamedModule& module, int blockSize) {
  const float* in = module.buffer("Input");
  const float* pitch = module.buffer("Pitch");
  auto out = outputBuffer(blockSize);
  auto shifter = std::make_shared<reference::PitchShifterReference>();
  return [=] { shifter->process(in, pitch, 900, out->data(), blockSize); };
}

// ---- filter ----

ReferenceBlock filterReference(StreamedModule& module, int blockSize, bool muted) {
  const float* in = module.buffer("Input");
  const float* cutoff = module.buffer("Cutoff");
  const float* res = module.buffer("Res");
  auto lp2 = outputBuffer(blockSize), lp4 = outputBuffer(blockSize), bp = outputBuffer(blockSize),
       hp2 = outputBuffer(blockSize), hp4 = outputBuffer(blockSize);
  auto filter = std::make_shared<reference::FilterReference>();
  // prepare computes the starting cutoff under the scale that render is given below; the two must
  // agree.
  filter->prepare(kSampleRate, reference::kVoltPerOctave);
  return [=] {
    // Rebuilt per block from the shared pointers; naming them here is what makes [=] capture the
    // buffers and keep them alive.
    const reference::FilterOutputs out{lp2->data(), lp4->data(), bp->data(), hp2->data(), hp4->data()};
    // muted clears only the outputs: smoothing and sections still run, so the countdown case costs
    // the full filter and not just a fill.
    filter->render(in, cutoff, res, out, blockSize, reference::kVoltPerOctave, true, muted);
  };
}

// ---- granulator ----

std::function<ReferenceBlock(StreamedModule&, int)> granulatorReference(bool variablePitch) {
  return [variablePitch](StreamedModule& module, int blockSize) -> ReferenceBlock {
    auto latency = outputBuffer(blockSize);
    auto out = outputBuffer(blockSize);
    // The initialisers are positional and must follow the field order of GranulatorStreams. With a
    // glissAllowance of 1 both pitch modes start a grain equally far back; they differ in whether
    // a running grain follows the live pitch.
    const reference::GranulatorStreams streams{module.buffer("Input"),
                                               module.buffer("Pitch"),
                                               module.buffer("Grain Size (ms)"),
                                               module.buffer("Grain Rate (ms)"),
                                               module.buffer("Pitch Var"),
                                               module.buffer("Grain Size Var"),
                                               module.buffer("Grain Rate Var"),
                                               module.buffer("Phase Shift"),
                                               latency->data(),
                                               out->data(),
                                               true,
                                               variablePitch,
                                               1,
                                               1};
    auto granulator = std::make_shared<reference::GranulatorReference>();
    auto random = std::make_shared<reference::GranulatorRandom>();
    // open has to precede the run-in, which needs its tables and ring. The integer division gives
    // 344 blocks of 64 samples or 21 of 1024, just under half a second, each reading the same
    // input because the module is not rendered in between.
    granulator->open(kSampleRate, 500.0f);
    // Past start-up, as the module is: the ring filled and grains running.
    for (int i = 0; i < static_cast<int>(kSampleRate) / 2 / blockSize; ++i)
      granulator->process(streams, blockSize, *random);
    return [=] {
      (void)latency, (void)out;  // held for as long as the streams point at them
      granulator->process(streams, blockSize, *random);
    };
  };
}

ReferenceBlock granulatorSilenceReference(StreamedModule& module, int blockSize) {
  float* out = module.buffer("Output");
  // Reaches zero after two blocks, for example 128, 64, 0 at a block size of 64; from then on a
  // call costs the fill and the comparisons.
  auto countdown = std::make_shared<int>(2 * blockSize);
  return [=] {
    std::fill(out, out + blockSize, 0.0f);
    if (*countdown > 0) *countdown -= blockSize;
    // The volatile store gives the countdown a visible result, without which the optimiser could
    // remove it.
    sink = *countdown <= 0;
  };
}

// ---- reverb ----

std::function<ReferenceBlock(StreamedModule&, int)> reverbReference() {
  return [](StreamedModule& module, int blockSize) -> ReferenceBlock {
    auto left = outputBuffer(blockSize), right = outputBuffer(blockSize);
    const reference::ReverbReference::Pins pins{module.buffer("L In (mono)"),
                                                module.buffer("R In"),
                                                module.buffer("Gate"),
                                                module.buffer("Size"),
                                                module.buffer("Width"),
                                                module.buffer("Damp"),
                                                module.buffer("Mix"),
                                                left->data(),
                                                right->data(),
                                                reference::ReverbReference::kNormal};
    auto reverb = std::make_shared<reference::ReverbReference>();
    reverb->open(kSampleRate, blockSize);
    for (int i = 0; i < static_cast<int>(kSampleRate) / 2 / blockSize; ++i) reverb->process(pins, blockSize);
    return [=] {
      (void)left, (void)right;  // held for as long as the pins point at them
      sink = reverb->process(pins, blockSize);
    };
  };
}

ReferenceBlock reverbIdleReference(StreamedModule& module, int blockSize) {
  const float* left = module.buffer("L In (mono)");
  return [=] { sink = reference::ReverbReference::idleInputActive(left, blockSize); };
}

// Entry 0 is the left channel and entry 1 the right; the bypass case picks them by index. The list
// is built during static initialisation, so benchCases must first be called after that, as both
// programs do from main.
const std::vector<PinFeed> kNoiseStereo = {{"L In (mono)", Feed::Noise, 5}, {"R In", Feed::Noise, 5}};

}  // namespace

// Built on the first call and kept until exit. Both benchmark programs store the addresses of
// elements, so the vector must not be changed or reallocated.
const std::vector<BenchCase>& benchCases() {
  static const std::vector<BenchCase> cases = {
      {"granulator", "fixed pitch", {{"Input", Feed::Noise, 5}}, false, granulatorReference(false)},
      {"granulator",
       "variable pitch, every control moving",
       {{"Input", Feed::Noise, 5},
        {"Grain Pitch", Feed::Constant, 1},
        {"Pitch", Feed::Sweep, 5},
        {"Grain Size (ms)", Feed::Sweep, 20},
        {"Grain Rate (ms)", Feed::Sweep, 20},
        {"Pitch Var", Feed::Sweep, 0.5},
        {"Grain Size Var", Feed::Sweep, 0.5},
        {"Grain Rate Var", Feed::Sweep, 0.5},
        {"Phase Shift", Feed::Sweep, 2}},
       false,
       granulatorReference(true)},
      {"granulator", "silence (inputs static)", {}, true, granulatorSilenceReference},
      {"reverb", "per stereo frame", kNoiseStereo, false, reverbReference()},
      {"reverb",
       "bypass (Mix -5 V)",
       {kNoiseStereo[0], kNoiseStereo[1], {"Mix", Feed::Held, -5}},
       false,
       [](StreamedModule& module, int blockSize) -> ReferenceBlock {
         const float* inL = module.buffer("L In (mono)");
         const float* inR = module.buffer("R In");
         // Bypassing needs no reverb state or run-in: the comparison is two plain copies into
         // private buffers.
         auto left = outputBuffer(blockSize), right = outputBuffer(blockSize);
         return [=] {
           std::copy(inL, inL + blockSize, left->data());
           std::copy(inR, inR + blockSize, right->data());
         };
       }},
      {"reverb",
       "idle routine (silent input)",
       {{"L In (mono)", Feed::Constant, 0},
        {"R In", Feed::Constant, 0},
        {"Use Sleep Mode?", Feed::Constant, 0}},
       true,
       reverbIdleReference},
      {"iir_filter",
       "five outputs",
       {{"Input", Feed::Noise, 5}},
       false,
       [](StreamedModule& m, int b) { return filterReference(m, b, false); }},
      {"iir_filter",
       "five outputs, cutoff moving",
       {{"Input", Feed::Noise, 5}, {"Cutoff", Feed::Sweep, 5}},
       false,
       [](StreamedModule& m, int b) { return filterReference(m, b, false); }},
      {"iir_filter",
       "countdown (input static)",
       {},
       true,
       [](StreamedModule& m, int b) { return filterReference(m, b, true); }},
      oscillatorCase("Sin", 1),
      oscillatorCase("Cos", 2),
      oscillatorCase("Tan", 3),
      oscillatorCase("Hypertan", 4),
      oscillatorCase("SqrSaw", 5),
      oscillatorCase("Square", 6),
      {"pitch_shifter", "noise", {{"Input", Feed::Noise, 5}}, false, pitchShifterReference},
      {"rescaler", "noise", {{"Input", Feed::Noise, 5}}, false, rescalerReference},
      {"rescaler", "countdown (input static)", {{"Input", Feed::Constant, 1}}, true, rescalerReference},
  };
  return cases;
}

}  // namespace bench
