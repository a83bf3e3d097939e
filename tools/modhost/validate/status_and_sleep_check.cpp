// Statuses and sleep as the host sees them. The check drives a module's audio inputs through
// Streaming (noise), Static (silence), Changed (a new constant) and Streaming again, at blocks
// of 64, 256 and 1024 samples, and watches the statuses the module reports for its outputs,
// their clock stamps and its sleep requests. While it sleeps the host passes on the last sample
// it wrote, so a twin instance fed the same but never put to sleep shows whether the output
// would have stayed there. After waking, the module is compared with a fresh instance fed the
// same from that moment on.
//
// Fails: a sleep request while the output would still change (a warning when the module reported
// that output Changed, a new value it then holds); every output reported below
// Streaming but no sleep request within a generous window; an output buffer written while
// asleep; non-finite output for finite input after waking. An output stuck after waking while a
// fresh instance's moves is a warning.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "checks.h"
#include "input_signals.h"
#include "module_session.h"

namespace validate {
namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlockSizes[] = {64, 256, 1024};
constexpr long long kStreamSamples = 12000;  // a quarter of a second of noise
constexpr long long kSleepWindow = 192000;   // four seconds: room for a long tail to die away
constexpr long long kHeldSamples = 24000;    // how long the twin is watched after a sleep request
constexpr float kHeldTolerance = 1e-6f;      // -120 dB below full scale
constexpr float kChangedValue = 0.25f;       // 2.5 V

// A status report and the host's clock when it arrived.
struct SeenStatus {
  int pin;
  int status;
  int stamp;
  int hostClock;
};

struct StatusLog {
  host::ModuleInstance* instance = nullptr;
  std::vector<SeenStatus> seen;
};

// Host settings that log every status report with the host's clock at its arrival.
host::HostSettings loggingSettings(const std::shared_ptr<StatusLog>& log, bool honourSleep) {
  host::HostSettings settings;
  settings.logCalls = false;
  settings.honourSleep = honourSleep;
  settings.overrideAnswer = [log](const host::CallbackCall& call) -> std::optional<int> {
    if (call.opcode == HostOpcode::setPinStatus && log->instance != nullptr)
      log->seen.push_back(
          {call.index, call.value, static_cast<int>(call.data), log->instance->sampleClock()});
    return std::nullopt;
  };
  return settings;
}

uint32_t bitsOf(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

bool sameOutputs(host::ModuleInstance& a, host::ModuleInstance& b, const std::vector<int>& outputs,
                 int count) {
  for (int j : outputs)
    for (int i = 0; i < count; ++i)
      if (bitsOf(a.buffer(j)[i]) != bitsOf(b.buffer(j)[i])) return false;
  return true;
}

const char* statusName(int status) {
  switch (status) {
    case PinStatus::Static: return "Static";
    case PinStatus::Changed: return "Changed";
    case PinStatus::Streaming: return "Streaming";
    default: return "an unknown status";
  }
}

enum class Input { Noise, Constant };

struct Phase {
  const char* name;
  int status;
  Input input;
  float value;
};

constexpr Phase kPhases[] = {
    {"Streaming", PinStatus::Streaming, Input::Noise, 0.0f},
    {"Static", PinStatus::Static, Input::Constant, 0.0f},
    {"Changed", PinStatus::Changed, Input::Constant, kChangedValue},
    {"Streaming", PinStatus::Streaming, Input::Noise, 0.0f},
};
constexpr size_t kPhaseCount = std::size(kPhases);
constexpr size_t kWakePhase = kPhaseCount - 1;

// An instance fed exactly what the main instance is fed, sleeping when it sleeps, until the
// phase it stands for: from then on the host ignores its sleep requests, so it shows what the
// main instance would have rendered had it stayed awake.
struct Twin {
  std::unique_ptr<host::ModuleInstance> instance;
  bool trusted = true;  // rendered exactly what the main instance rendered whenever both rendered
};

class SleepWatch {
 public:
  SleepWatch(const CheckContext& context, CheckReport& report, ModuleSession& session, int blockSize)
      : context_(context), report_(report), session_(session), blockSize_(blockSize), random_(context.seed) {}

  void run() {
    mainLog_ = std::make_shared<StatusLog>();
    main_ = createInstance(session_, loggingSettings(mainLog_, true));
    if (!main_) return report_.fail("refuses to be created", whereText(context_));
    mainLog_->instance = main_.get();
    for (size_t k = 0; k < kPhaseCount; ++k) {
      twins_.push_back(
          {createInstance(session_, loggingSettings(std::make_shared<StatusLog>(), true)), true});
      if (!twins_.back().instance) return report_.fail("refuses to be created", whereText(context_));
    }
    for (host::ModuleInstance* m : instances()) {
      openAt(*m, kRate, blockSize_);
      sendInputStatuses(*m, PinStatus::Static);
    }
    outputs_ = audioOutputs(*main_);
    inputs_ = audioInputs(*main_);

    std::string summary = "block " + std::to_string(blockSize_) + ":";
    for (phase_ = 0; phase_ < kPhaseCount; ++phase_) {
      const Phase& phase = kPhases[phase_];
      const size_t firstReport = mainLog_->seen.size();
      const bool waking = phase_ == kWakePhase;
      const bool wasAsleep = main_->sleeping();
      if (waking) startFresh();
      startPhase(phase);
      const bool quietInputs = phase.input == Input::Constant;
      const long long toSleep = runBlocks(quietInputs ? kSleepWindow : kStreamSamples, quietInputs);
      twins_[phase_].instance.reset();
      if (phase_ == 0) continue;
      summary += std::string(" ") + phase.name + " -> " + reportsText(firstReport);
      if (toSleep >= 0) {
        summary += ", asked to sleep after " + std::to_string(toSleep) + " samples";
        if (quietInputs)
          report_.figure(
              std::string("samples to sleep after ") + phase.name + ", block " + std::to_string(blockSize_),
              static_cast<double>(toSleep), "samples");
      } else if (quietInputs) {
        summary += ", no sleep request";
        if (reportedQuiet(firstReport))
          report_.fail(std::string("reported every output below Streaming after its inputs went ") +
                           phase.name + " but did not ask to sleep within " + std::to_string(kSleepWindow) +
                           " samples",
                       whereText(context_, -1, nullptr, kSleepWindow, call_));
      }
      if (waking) summary += finishFresh(wasAsleep);
      summary += ";";
    }
    summary.pop_back();
    report_.note(summary);
    report_.figure("status reports, block " + std::to_string(blockSize_),
                   static_cast<double>(mainLog_->seen.size()));
    checkStamps();
  }

 private:
  void startPhase(const Phase& phase) {
    twins_[phase_].instance->settings().honourSleep = false;
    for (host::ModuleInstance* m : instances()) {
      // A module that keeps its own sample clock (the legacy form) did not count the samples
      // it slept through; the host brings it up to date before the status that wakes it, or
      // the status would wait in its queue for as long as it slept.
      if (m->sleeping()) m->dispatch(ModuleOpcode::resyncClock);
      if (phase.input == Input::Constant) fillInputs(*m, phase.value);
      sendAudioInputStatuses(*m, phase.status);
    }
  }

  std::vector<host::ModuleInstance*> instances() {
    std::vector<host::ModuleInstance*> all = {main_.get()};
    for (Twin& twin : twins_)
      if (twin.instance) all.push_back(twin.instance.get());
    if (fresh_) all.push_back(fresh_.get());
    return all;
  }

  // A fresh instance, opened now at the main instance's clock and told what a host tells a
  // new module, then fed what the main instance is fed.
  void startFresh() {
    fresh_ = createInstance(session_, loggingSettings(std::make_shared<StatusLog>(), false));
    if (!fresh_) return;
    fresh_->setSampleClock(main_->sampleClock());
    openAt(*fresh_, kRate, blockSize_);
    sendInputStatuses(*fresh_, PinStatus::Static);
    freshMoves_.assign(outputs_.size(), false);
    mainMoves_.assign(outputs_.size(), false);
    firstValues_.clear();
    sameAsFresh_ = true;
  }

  std::string finishFresh(bool wasAsleep) {
    if (!fresh_) return "";
    // An output that stays still after waking while a fresh instance's moves is worth a look,
    // not a failure: a module with state of its own (a grain clock in mid-interval, a random
    // choice seeded elsewhere) may rightly wait longer than this window before it moves.
    for (size_t k = 0; k < outputs_.size(); ++k) {
      if (freshMoves_[k] && !mainMoves_[k]) {
        const int j = outputs_[k];
        report_.warn(std::string(wasAsleep ? "after waking" : "after its inputs streamed again") +
                         " the output stays at " + std::to_string(main_->buffer(j)[0]) +
                         " while a fresh instance fed the same moves",
                     whereText(context_, j, label(*main_, j), -1, call_));
      }
    }
    fresh_.reset();
    const std::string when = wasAsleep ? "after waking" : "(it was awake)";
    return sameAsFresh_ ? ", renders " + when + " exactly as a fresh instance"
                        : ", renders " + when + " unlike a fresh instance (state kept from before)";
  }

  // Renders blocks until `limit` samples have passed; when the module asks to sleep in a phase
  // that expects it to, goes on for kHeldSamples more and stops. Returns the samples from the
  // phase's start to the block that first asked to sleep, or -1.
  long long runBlocks(long long limit, bool stopAfterSleep) {
    long long samples = 0, toSleep = -1;
    bool asleep = false;
    std::vector<float> held(outputs_.size());
    while (samples < limit) {
      if (kPhases[phase_].input == Input::Noise) fillNoise();
      const int sleepsBefore = main_->sleepRequests();
      std::vector<std::vector<float>> before;
      if (asleep)
        for (int j : outputs_) before.push_back(main_->pin(j).buffer);
      ++call_;
      const bool called = main_->renderBlock();
      std::vector<bool> twinCalled;
      for (Twin& twin : twins_) twinCalled.push_back(twin.instance && twin.instance->renderBlock());
      if (fresh_) fresh_->renderBlock();
      samples += blockSize_;
      if (asleep) {
        if (called) asleep = false;  // only a status wakes a module; the host woke it itself
        checkHeld(held, before, samples - toSleep);
      } else if (called) {
        checkAwake(twinCalled, samples > limit / 2);
      }
      if (main_->sleepRequests() > sleepsBefore && !asleep && main_->sleeping()) {
        if (toSleep < 0) toSleep = samples;
        asleep = true;
        for (size_t k = 0; k < outputs_.size(); ++k) held[k] = main_->buffer(outputs_[k])[blockSize_ - 1];
        if (stopAfterSleep) limit = std::min(limit, samples + kHeldSamples);
      }
    }
    return toSleep;
  }

  void fillNoise() {
    // The same noise into every instance.
    std::vector<std::vector<float>> noise;
    fillInputsWithNoise(*main_, random_);
    for (int j : inputs_) noise.push_back(main_->pin(j).buffer);
    for (host::ModuleInstance* m : instances())
      for (size_t k = 0; k < inputs_.size(); ++k)
        std::copy(noise[k].begin(), noise[k].end(), m->pin(inputs_[k]).buffer.begin());
  }

  // While the main instance is awake, a twin must render the same to be trusted as the
  // picture of what a sleeping module would have rendered.
  // Movement is judged on the second half of the phase only: an output that settles to a
  // constant once (a latency figure, say) does not count as moving.
  void checkAwake(const std::vector<bool>& twinCalled, bool judgeMovement) {
    for (size_t t = 0; t < twins_.size(); ++t) {
      Twin& twin = twins_[t];
      if (!twinCalled[t] || !twin.trusted || sameOutputs(*main_, *twin.instance, outputs_, blockSize_))
        continue;
      twin.trusted = false;
      if (!untrustedNoted_)
        report_.note("two instances fed the same render differently at block " + std::to_string(blockSize_) +
                     ": what the output would have done after a sleep request is not compared");
      untrustedNoted_ = true;
    }
    if (!fresh_) return;
    if (!sameOutputs(*main_, *fresh_, outputs_, blockSize_)) sameAsFresh_ = false;
    for (int j : outputs_) {
      for (int i = 0; i < blockSize_ && !nonFiniteSeen_; ++i) {
        if (std::isfinite(main_->buffer(j)[i])) continue;
        nonFiniteSeen_ = true;
        report_.fail(
            "non-finite output " + std::to_string(main_->buffer(j)[i]) + " for finite input after waking",
            whereText(context_, j, label(*main_, j), i, call_));
      }
    }
    if (!judgeMovement) return;
    if (firstValues_.empty())
      for (int j : outputs_) {
        firstValues_.push_back(main_->buffer(j)[0]);
        firstValues_.push_back(fresh_->buffer(j)[0]);
      }
    for (size_t k = 0; k < outputs_.size(); ++k) {
      const int j = outputs_[k];
      for (int i = 0; i < blockSize_; ++i) {
        if (bitsOf(main_->buffer(j)[i]) != bitsOf(firstValues_[2 * k])) mainMoves_[k] = true;
        if (bitsOf(fresh_->buffer(j)[i]) != bitsOf(firstValues_[2 * k + 1])) freshMoves_[k] = true;
      }
    }
  }

  // Asleep: the output buffers keep what the module last wrote, and the phase's twin shows
  // whether the output would have stayed at the held sample.
  void checkHeld(const std::vector<float>& held, const std::vector<std::vector<float>>& before,
                 long long sinceRequest) {
    const Twin& twin = twins_[phase_];
    for (size_t k = 0; k < outputs_.size(); ++k) {
      const int j = outputs_[k];
      if (!before.empty() && main_->pin(j).buffer != before[k] && !bufferWrittenReported_) {
        bufferWrittenReported_ = true;
        report_.fail("an output buffer changed while the module slept",
                     whereText(context_, j, label(*main_, j), -1, call_));
      }
      if (!twin.trusted || driftReported_) continue;
      for (int i = 0; i < blockSize_; ++i) {
        const float awake = twin.instance->buffer(j)[i];
        if (std::fabs(awake - held[k]) > kHeldTolerance || (std::isnan(awake) != std::isnan(held[k]))) {
          driftReported_ = true;
          const std::string what =
              std::string("asked to sleep after its inputs went ") + kPhases[phase_].name +
              " while its output was still changing: the host holds " + std::to_string(held[k]) +
              ", kept awake it renders " + std::to_string(awake) + " " +
              std::to_string(sinceRequest - blockSize_ + i) + " samples after the request";
          const std::string where = whereText(context_, j, label(*main_, j), i, call_);
          // A module that reported the output Changed told the host that it takes a new value
          // once and then holds it: the value it leaves is its own choice, worth a look but no
          // fault. One that still reports Streaming, or Static (unchanged), did not say so.
          if (latestStatus(j) == PinStatus::Changed)
            report_.warn(what + " (it reported the output Changed, so the host holds what it left)", where);
          else
            report_.fail(what, where);
          break;
        }
      }
    }
  }

  // True when every output the module has reported on is now below Streaming and it reported
  // at least once since the phase began.
  bool reportedQuiet(size_t firstReport) const {
    if (mainLog_->seen.size() <= firstReport) return false;
    std::map<int, int> latest;
    for (const SeenStatus& s : mainLog_->seen) latest[s.pin] = s.status;
    for (const auto& [pin, status] : latest)
      if (status >= PinStatus::Streaming) return false;
    return true;
  }

  // The status the module last reported for an output pin; -1 when it reported none.
  int latestStatus(int pin) const {
    int status = -1;
    for (const SeenStatus& s : mainLog_->seen)
      if (s.pin == pin) status = s.status;
    return status;
  }

  std::string reportsText(size_t firstReport) const {
    std::map<int, int> latest;
    for (size_t r = firstReport; r < mainLog_->seen.size(); ++r)
      latest[mainLog_->seen[r].pin] = mainLog_->seen[r].status;
    if (latest.empty()) return "no status reported";
    std::map<int, int> count;
    for (const auto& [pin, status] : latest) ++count[status];
    std::string text;
    for (const auto& [status, pins] : count)
      text += (text.empty() ? "" : ", ") + std::string(statusName(status)) + " on " + std::to_string(pins) +
              (pins == 1 ? " output" : " outputs");
    return "reported " + text;
  }

  // A stamp says from which sample on the status holds: the clock of the block being rendered
  // or handled, at most a block later.
  void checkStamps() {
    for (const SeenStatus& s : mainLog_->seen) {
      const long long offset = static_cast<long long>(s.stamp) - s.hostClock;
      if (offset < 0 || offset > blockSize_) {
        report_.warn("a status report is stamped " + std::to_string(offset) +
                         " samples from the host's clock " + std::to_string(s.hostClock),
                     whereText(context_, s.pin,
                               s.pin >= 0 && s.pin < main_->pinCount() ? label(*main_, s.pin) : nullptr));
        return;
      }
    }
  }

  const CheckContext& context_;
  CheckReport& report_;
  ModuleSession& session_;
  const int blockSize_;
  std::mt19937 random_;
  std::shared_ptr<StatusLog> mainLog_;
  std::unique_ptr<host::ModuleInstance> main_, fresh_;
  std::vector<Twin> twins_;
  std::vector<int> inputs_, outputs_;
  size_t phase_ = 0;
  long long call_ = 0;
  bool untrustedNoted_ = false;
  bool driftReported_ = false;
  bool bufferWrittenReported_ = false;
  bool nonFiniteSeen_ = false;
  bool sameAsFresh_ = true;
  std::vector<bool> freshMoves_, mainMoves_;
  std::vector<float> firstValues_;
};

}  // namespace

void checkStatusAndSleep(const CheckContext& context, CheckReport& report) {
  ModuleSession session;
  host::HostSettings settings;
  settings.logCalls = false;
  if (!createSession(context, report, session, settings)) return;
  openAt(*session.instance, kRate, 256);  // the host's pins exist from open on
  if (audioInputs(*session.instance).empty())
    return report.note("no audio inputs: no input status to follow");
  if (audioOutputs(*session.instance).empty())
    return report.note("no audio outputs: nothing to hold while asleep");
  for (int blockSize : kBlockSizes) {
    SleepWatch watch(context, report, session, blockSize);
    watch.run();
  }
}

}  // namespace validate
