/*
 * Prepares one module for a timed run and afterwards lets a benchmark reach its buffers and check
 * its output. The order in open matters: library, instance, sample rate and block size, the
 * module's own open, pin feeds, then input statuses. Any failure on the way returns null, which
 * discards the partly built object.
 */
#include "streamed_module.h"

#include <cmath>
#include <random>

namespace bench {
namespace {

constexpr double kVoltsToBuffer = 0.1;  // 10 V is 1.0 in a sample buffer
constexpr double kTwoPi = 6.283185307179586;

// A peak of 5 V draws samples from -0.5 up to 0.5. The peak must not be negative, because the
// distribution needs its lower bound at or below its upper one.
void fillNoise(std::vector<float>& buffer, double peakVolts) {
  std::minstd_rand random(12345);  // the same noise on every run
  std::uniform_real_distribution<double> sample(-peakVolts * kVoltsToBuffer, peakVolts * kVoltsToBuffer);
  for (float& s : buffer) s = static_cast<float>(sample(random));
}

// The phase stops one step short of a full turn, so replaying the buffer joins without a repeated
// sample. With 64 samples around 5 V, sample 0 is 0.5, sample 16 is 0.6 and sample 48 is 0.4.
void fillSweep(std::vector<float>& buffer, double centreVolts) {
  const double n = static_cast<double>(buffer.size());
  for (size_t i = 0; i < buffer.size(); ++i)
    buffer[i] =
        static_cast<float>((centreVolts + std::sin(kTwoPi * static_cast<double>(i) / n)) * kVoltsToBuffer);
}

// Held counts as streamed although its buffer is flat: the feed decides the reported status, not
// the samples.
bool isStreamed(Feed feed) { return feed != Feed::Constant; }

}  // namespace

std::unique_ptr<StreamedModule> StreamedModule::open(const std::string& name, float sampleRate, int blockSize,
                                                     const std::vector<PinFeed>& feeds, std::string& error,
                                                     const std::string& directory, bool ignoreSleep) {
  auto module = std::unique_ptr<StreamedModule>(new StreamedModule);
  module->library_ = host::ModuleLibrary::load(directory + "/" + host::libraryFileName(name), &error);
  if (!module->library_) return nullptr;
  host::HostSettings settings;
  settings.logCalls = false;  // a log growing by the block would be timed with the module
  settings.honourSleep = !ignoreSleep;
  module->instance_ = host::ModuleInstance::create(*module->library_, settings);
  if (!module->instance_) {
    error = name + " refused to be created";
    return nullptr;
  }
  host::ModuleInstance& instance = *module->instance_;
  instance.setSampleRate(sampleRate);
  instance.setBlockSize(blockSize);
  instance.open();

  // Statuses are collected here and sent after the feed loop, so a module reacting to one finds
  // every requested feed in place.
  std::vector<int> status(static_cast<size_t>(instance.pinCount()), PinStatus::Static);
  for (int j = 0; j < instance.pinCount(); ++j) {  // an audio input is patched only when it streams
    const PinProperties& p = instance.pin(j).properties;
    if (p.direction == PinDirection::Input && p.dataType == PinDataType::AudioBuffer)
      instance.pin(j).connected = false;
  }
  for (const PinFeed& f : feeds) {
    const int j = instance.findPin(f.label);
    if (j < 0) {
      error = name + " has no pin \"" + f.label + "\"";
      return nullptr;
    }
    host::HostPin& pin = instance.pin(j);
    const bool audio = pin.properties.dataType == PinDataType::AudioBuffer;
    if (isStreamed(f.feed) && !audio) {
      error = name + ": \"" + f.label + "\" is not an audio pin and cannot stream";
      return nullptr;
    }
    if (f.feed == Feed::Noise) fillNoise(pin.buffer, f.value);
    if (f.feed == Feed::Sweep) fillSweep(pin.buffer, f.value);
    // A value of 5 fills an audio buffer with 0.5, while a pin of another type receives 5
    // unscaled.
    if ((f.feed == Feed::Constant || f.feed == Feed::Held) && audio)
      instance.fill(j, static_cast<float>(f.value * kVoltsToBuffer));
    if (f.feed == Feed::Constant && !audio) instance.setValue(j, f.value);
    // A Constant audio pin skips this step: its buffer holds the value, yet it stays unconnected
    // and Static.
    if (isStreamed(f.feed)) {
      pin.connected = true;
      status[static_cast<size_t>(j)] = PinStatus::Streaming;
    }
  }
  // The host reports every input's status before the first block, as it does when a patch starts.
  for (int j = 0; j < instance.pinCount(); ++j)
    if (instance.pin(j).properties.direction != PinDirection::Output)
      instance.sendPinStatus(j, status[static_cast<size_t>(j)]);
  return module;
}

float* StreamedModule::buffer(const char* label) {
  const int j = instance_->findPin(label);
  return j >= 0 ? instance_->buffer(j) : nullptr;
}

bool StreamedModule::outputMoves() {
  for (int j = 0; j < instance_->pinCount(); ++j) {
    const host::HostPin& pin = instance_->pin(j);
    if (pin.properties.direction != PinDirection::Output ||
        pin.properties.dataType != PinDataType::AudioBuffer)
      continue;
    // Comparing with the first sample is enough to find any variation inside the block; a level
    // that changes only between blocks does not count. An empty buffer never reaches front().
    for (float s : pin.buffer)
      if (s != pin.buffer.front()) return true;
  }
  return false;
}

}  // namespace bench
