// A long random session, as a patch that is played with for a while: process calls of random
// lengths split anywhere, new input signals, status events, control and list changes,
// forwarded events, dispatcher opcodes, clock jumps, and now and then a new instance at
// another rate and block size, for 2 s per strictness step (10 s at the default). Inputs and
// controls stay finite; the module must not crash or hang (the child's time limit catches
// both) and must give finite output for that finite input.
//
// Event types 0 (pin status) and 2 (forwarded) are the only ones sent: type 21 calls a member
// function at an address the event carries, and a legacy module's type 3 frees a record it
// points to, so no host sends either at random.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "checks.h"
#include "module_session.h"
#include "timing.h"

namespace validate {
namespace {

constexpr float kRates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f};
constexpr int kMaxBlock = 4096;
constexpr int kBufferSlack = 64;
// Instances live long: faults that build up over many calls show only after a while.
constexpr long long kMinActionsPerInstance = 150000;
constexpr long long kMaxActionsPerInstance = 600000;

// The numbers a list pin stores: positions for "a,b,c", the numbers for "a=1,b=5".
std::vector<int> listValues(const char* listText) {
  std::vector<int> values;
  if (listText == nullptr) return values;
  const std::string text = listText;
  size_t start = 0;
  for (int position = 0; start <= text.size(); ++position) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string entry = text.substr(start, comma - start);
    const size_t equals = entry.find('=');
    values.push_back(equals == std::string::npos ? position : std::atoi(entry.c_str() + equals + 1));
    start = comma + 1;
  }
  return values;
}

struct Tally {
  long long actions = 0, calls = 0, samples = 0, statuses = 0, controls = 0, signals = 0, opcodes = 0,
            events = 0, instances = 0, clockJumps = 0, sleepRequests = 0;
};

class Soak {
 public:
  Soak(const CheckContext& context, CheckReport& report, ModuleSession& session)
      : context_(context), report_(report), session_(session), random_(context.seed) {}

  void run(double seconds) {
    const double end = monotonicSeconds() + seconds;
    while (report_.passed() && monotonicSeconds() < end) {
      if (!instance_ || actionsLeft_-- <= 0) {
        if (!startInstance()) return;
      }
      act();
      ++tally_.actions;
    }
    finishInstance();
  }

  const Tally& tally() const { return tally_; }

 private:
  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
  double uniform(double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random_);
  }

  bool startInstance() {
    finishInstance();
    const int sizes[] = {1, 2, 7, 32, 64, 100, 128, 256, 441, 512, 1000, 1024, 2048, kMaxBlock};
    blockSize_ = sizes[pick(static_cast<int>(std::size(sizes)))];
    host::HostSettings settings;
    settings.logCalls = false;
    // Room past the block: a module that writes past its span (which output-hygiene names)
    // must not corrupt the heap under this check.
    settings.bufferLength = blockSize_ + kBufferSlack;
    instance_ = createInstance(session_, settings);
    if (!instance_) {
      report_.fail("refuses to be created", whereText(context_));
      return false;
    }
    ++tally_.instances;
    openAt(*instance_, kRates[pick(static_cast<int>(std::size(kRates)))], blockSize_);
    inputs_ = audioInputs(*instance_);
    outputs_ = audioOutputs(*instance_);
    controls_ = controls(*instance_);
    sendInputStatuses(*instance_, PinStatus::Static);
    actionsLeft_ =
        std::uniform_int_distribution<long long>(kMinActionsPerInstance, kMaxActionsPerInstance)(random_);
    return true;
  }

  void finishInstance() {
    if (!instance_) return;
    tally_.sleepRequests += instance_->sleepRequests();
    instance_->close();
    instance_.reset();
  }

  void act() {
    const int roll = pick(100);
    if (roll < 40) return processBlock();
    if (roll < 55) return newSignal();
    if (roll < 70) return sendStatus();
    if (roll < 82) return changeControl();
    if (roll < 87) return forwardEvent();
    if (roll < 97) return callDispatcher();
    return jumpClock();
  }

  // One block of random length, split into up to four process calls at random points, some
  // of them of no samples.
  void processBlock() {
    const int length = pick(blockSize_ + 1);
    int start = 0;
    const int parts = 1 + pick(4);
    for (int p = 0; p < parts && report_.passed(); ++p) {
      const int count = p == parts - 1 ? length - start : pick(length - start + 1);
      ++tally_.calls;
      if (instance_->process(start, count)) checkOutputs(start, count);
      start += count;
    }
    tally_.samples += length;
    instance_->setSampleClock(static_cast<int>(static_cast<uint32_t>(instance_->sampleClock()) + length));
  }

  void checkOutputs(int start, int count) {
    for (int j : outputs_) {
      const float* out = instance_->buffer(j);
      for (int i = start; i < start + count; ++i) {
        if (std::isfinite(out[i])) continue;
        report_.fail("non-finite output " + std::to_string(out[i]) + " for finite input",
                     whereText(context_, j, label(*instance_, j), i, tally_.calls));
        return;
      }
    }
  }

  void newSignal() {
    if (inputs_.empty()) return;
    ++tally_.signals;
    std::vector<float>& buffer = instance_->pin(inputs_[pick(static_cast<int>(inputs_.size()))]).buffer;
    // Mostly within the usual ±10 V, now and then up to ±100 V.
    const double peak = pick(10) == 0 ? 10.0 : uniform(0.0, 1.0);
    switch (pick(5)) {
      case 0: std::fill(buffer.begin(), buffer.end(), 0.0f); break;
      case 1: std::fill(buffer.begin(), buffer.end(), static_cast<float>(uniform(-peak, peak))); break;
      case 2:
        for (float& x : buffer) x = static_cast<float>(uniform(-peak, peak));
        break;
      case 3: {
        const double step = uniform(0.0, 0.5);
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<float>(peak * std::sin(step * i));
        break;
      }
      default: {
        const size_t edge = static_cast<size_t>(pick(static_cast<int>(buffer.size()) + 1));
        const float low = static_cast<float>(uniform(-peak, peak)),
                    high = static_cast<float>(uniform(-peak, peak));
        for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = i < edge ? low : high;
      }
    }
  }

  void sendStatus() {
    std::vector<int> pins = inputs_;
    pins.insert(pins.end(), controls_.begin(), controls_.end());
    if (pins.empty()) return;
    ++tally_.statuses;
    instance_->sendPinStatus(pins[pick(static_cast<int>(pins.size()))], pick(3));
  }

  // A new value through the pin's binding, followed as a rule by the Changed status a host
  // sends with it.
  void changeControl() {
    if (controls_.empty()) return;
    const int j = controls_[pick(static_cast<int>(controls_.size()))];
    const PinProperties& p = instance_->pin(j).properties;
    double value = 0.0;
    switch (p.dataType) {
      case PinDataType::Enum: {
        const std::vector<int> values = listValues(p.listText);
        value = values.empty() ? 0 : values[pick(static_cast<int>(values.size()))];
        break;
      }
      case PinDataType::Bool: value = pick(2); break;
      case PinDataType::Word32: value = pick(1000); break;
      default: {
        const double base = p.defaultText != nullptr ? std::strtod(p.defaultText, nullptr) : 0.0;
        value = pick(4) == 0 ? uniform(-1000.0, 1000.0) : base + uniform(-10.0, 10.0);
      }
    }
    instance_->setValue(j, value);
    ++tally_.controls;
    if (pick(4) != 0) {
      ++tally_.statuses;
      instance_->sendPinStatus(j, PinStatus::Changed);
    }
  }

  void forwardEvent() {
    ++tally_.events;
    instance_->sendEvent(EventRecord{instance_->sampleClock(), EventType::forwardedEvent, pick(1 << 16),
                                     pick(1 << 16), pick(64)});
  }

  // The opcodes a host uses while a module runs, with a zeroed buffer behind the data pointer.
  // The block size sent never exceeds the host's buffers.
  void callDispatcher() {
    alignas(8) static unsigned char scratch[512];
    std::fill(std::begin(scratch), std::end(scratch), 0);
    ++tally_.opcodes;
    const int declarations = static_cast<int>(instance_->declarations().size());
    switch (pick(instance_->isLegacy() ? 9 : 6)) {
      case 0: instance_->dispatch(ModuleOpcode::setSampleRate, 0, 0, nullptr, kRates[pick(4)]); break;
      case 1: instance_->dispatch(ModuleOpcode::setBlockSize, 0, 1 + pick(blockSize_)); break;
      case 2:
        instance_->dispatch(ModuleOpcode::getPinProperties, pick(declarations + 4) - 2, 0, scratch);
        break;
      case 3: instance_->dispatch(ModuleOpcode::resyncClock, pick(4), 0, scratch); break;
      case 4: instance_->dispatch(ModuleOpcode::forwardRequest, pick(64), pick(64), scratch); break;
      case 5: instance_->dispatch(ModuleOpcode::getProcessFunctionInfo, 0, 0, scratch); break;
      case 6: instance_->dispatch(ModuleOpcode::canSleep, 0, 0, scratch); break;
      case 7: instance_->dispatch(ModuleOpcode::queryModuleProperties, 0, 0, scratch); break;
      default: instance_->dispatch(ModuleOpcode::getInterfaceVersion, 0, 0, scratch); break;
    }
  }

  void jumpClock() {
    ++tally_.clockJumps;
    instance_->setSampleClock(static_cast<int>(std::uniform_int_distribution<uint32_t>()(random_)));
    instance_->dispatch(ModuleOpcode::resyncClock);
  }

  const CheckContext& context_;
  CheckReport& report_;
  ModuleSession& session_;
  std::mt19937 random_;
  std::unique_ptr<host::ModuleInstance> instance_;
  int blockSize_ = 0;
  long long actionsLeft_ = 0;
  std::vector<int> inputs_, outputs_, controls_;
  Tally tally_;
};

}  // namespace

void checkSoak(const CheckContext& context, CheckReport& report) {
  ModuleSession session;
  host::HostSettings settings;
  settings.logCalls = false;
  if (!createSession(context, report, session, settings)) return;
  const double seconds = 2.0 * context.strictness;
  Soak soak(context, report, session);
  soak.run(seconds);
  const Tally& t = soak.tally();
  report.figure("seconds", seconds, "s");
  report.figure("instances", static_cast<double>(t.instances));
  report.figure("process calls", static_cast<double>(t.calls));
  report.figure("samples", static_cast<double>(t.samples), "samples");
  report.figure("status events", static_cast<double>(t.statuses));
  report.figure("control changes", static_cast<double>(t.controls));
  report.figure("new input signals", static_cast<double>(t.signals));
  report.figure("forwarded events", static_cast<double>(t.events));
  report.figure("dispatcher opcodes", static_cast<double>(t.opcodes));
  report.figure("clock jumps", static_cast<double>(t.clockJumps));
  report.figure("sleep requests", static_cast<double>(t.sleepRequests));
}

}  // namespace validate
