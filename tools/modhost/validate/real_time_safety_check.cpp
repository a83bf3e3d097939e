// Nothing that may allocate, free, lock, wait, sleep or touch a file runs while a module's
// process routine or event handler runs, and the only host calls made from there are those a
// host answers on its audio thread. The module is driven through every status its inputs can
// have, streaming noise, static and changed, long enough to settle and ask to sleep, so that
// its countdown, wind-down and sleep paths run as well as its full-rate one.
//
// The host calls allowed inside a process call or an event (status changes are handled there):
//   setPinStatus (0), isPinConnected (1), forwardPinValue (2, a legacy pin update delivered
//   from the queue), getSampleClock (3), getPinBufferClock (8, reading an input's current
//   sample), requestSleep (10) and processFunctionChanged (22).
// getPinBuffer (7), fillInfoBuffer (11) and getPinCount (14) belong to open; unknown opcodes
// belong nowhere.
//
// A legacy module keeps its events in a queue it allocates: by its format each queued event
// is one allocation when the host queues it and one free when a process call delivers it.
// Exactly that much is allowed of a legacy library, and nothing more.
#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include "call_watch.h"
#include "checks.h"
#include "host/callback_observer.h"
#include "module_drive.h"
#include "module_session.h"

namespace validate {
namespace {

constexpr float kSampleRate = 44100.0f;
constexpr int kBlockSize = 64;
constexpr long long kMostQuietBlocks = 30 * 44100 / kBlockSize;  // 30 s to settle and sleep
constexpr int kBlocksAfterSleep = 8;
constexpr size_t kMostFaults = 8;

bool allowedInRealTime(int opcode) {
  switch (opcode) {
    case HostOpcode::setPinStatus:
    case HostOpcode::isPinConnected:
    case HostOpcode::forwardPinValue:
    case HostOpcode::getSampleClock:
    case HostOpcode::getPinBufferClock:
    case HostOpcode::requestSleep:
    case HostOpcode::processFunctionChanged: return true;
    default: return false;
  }
}

// The host's callback observer is a pair of plain functions: what they see goes here.
struct CallbackLog {
  bool inSpan = false;
  int disallowed = 0;
  int firstOpcode = -1;
  long long hostCalls = 0;  // callbacks made inside spans
};
CallbackLog callbackLog;

void enterCallback(int opcode) {
  if (callbackLog.inSpan) {
    ++callbackLog.hostCalls;
    if (!allowedInRealTime(opcode) && callbackLog.disallowed++ == 0) callbackLog.firstOpcode = opcode;
  }
  watch::pauseForHost();
}

void leaveCallback() { watch::resumeAfterHost(); }

class Watcher {
 public:
  Watcher(const CheckContext& context, CheckReport& report, host::ModuleInstance& instance)
      : context_(context), report_(report), instance_(instance) {}

  void renderBlock() {
    const long long sample = instance_.sampleClock();
    begin();
    const bool called = instance_.renderBlock();
    end(called, -1, sample);
  }
  // A block rendered in two calls split at split, and a call of no samples before them.
  void renderSplitBlock(int split) {
    const long long sample = instance_.sampleClock();
    for (const auto& [start, count] : {std::pair<int, int>{0, 0}, {0, split}, {split, kBlockSize - split}}) {
      begin();
      const bool called = instance_.process(start, count);
      end(called, -1, sample + start);
    }
    instance_.setSampleClock(instance_.sampleClock() + kBlockSize);
  }
  void sendStatus(int pin, int status) {
    begin();
    instance_.sendPinStatus(pin, status);
    end(false, pin, -1);
    ++events_;
  }
  void sendStatusToAudioInputs(int status) {
    for (int j : audioInputs(instance_)) sendStatus(j, status);
  }
  void sendStatusToControls(int status) {
    for (int j : controls(instance_)) sendStatus(j, status);
  }
  // Renders until the module has slept for a few blocks, or for the longest quiet stretch.
  void renderUntilAsleep(float level) {
    int slept = 0;
    for (long long b = 0; b < kMostQuietBlocks && slept < kBlocksAfterSleep; ++b) {
      for (int j : audioInputs(instance_)) instance_.fill(j, level);
      renderBlock();
      if (instance_.sleeping()) ++slept;
    }
  }
  void renderNoise(std::mt19937& random, long long blocks) {
    for (long long b = 0; b < blocks; ++b) {
      fillInputsWithNoise(instance_, random);
      if (b % 16 == 5)
        renderSplitBlock(1 + static_cast<int>(random() % (kBlockSize - 1)));
      else
        renderBlock();
    }
  }

  void summarise() {
    report_.figure("process calls watched", static_cast<double>(processCalls_));
    report_.figure("status events watched", static_cast<double>(events_));
    report_.figure("host calls from inside them", static_cast<double>(callbackLog.hostCalls));
    report_.figure("sleep requests", instance_.sleepRequests());
    report_.figure("blocks slept", instance_.blocksSlept());
    report_.figure("calls that may allocate, lock or block", static_cast<double>(faultCount_));
    if (queuedAllocations_ > 0)
      report_.note(
          "the legacy event queue allocated " + std::to_string(queuedAllocations_) +
          " record(s) as events were queued and freed " + std::to_string(queuedFrees_) +
          " on delivery, which its format allows (one allocation per queued event, one free per delivery)");
    if (callbackLog.disallowed > 0)
      report_.fail("makes host call " + std::to_string(callbackLog.firstOpcode) +
                       " from inside a process call or an "
                       "event, where only opcodes 0, 1, 2, 3, 8, 10 and 22 belong (" +
                       std::to_string(callbackLog.disallowed) + " such calls)",
                   firstOpcodeWhere_);
  }

 private:
  void begin() {
    watch::clearEvents();
    disallowedBefore_ = callbackLog.disallowed;
    callbackLog.inSpan = true;
    watch::beginRealTime();
  }

  // Looks at what the span recorded; pin is the event's pin, -1 for a process call.
  void end(bool called, int pin, long long sample) {
    watch::endRealTime();
    callbackLog.inSpan = false;
    long long call = -1;
    if (pin < 0 && called) call = processCalls_++;
    const std::string where = pin >= 0 ? whereText(context_, pin, label(instance_, pin)) + ", status event"
                                       : whereText(context_, -1, nullptr, sample, call);
    if (callbackLog.disallowed > disallowedBefore_ && firstOpcodeWhere_.empty()) firstOpcodeWhere_ = where;

    const int total = watch::eventCount();
    const int kept = std::min(total, watch::kKeptEvents);
    int allocations = 0, frees = 0;
    bool onlyHeap = true;
    for (int i = 0; i < kept; ++i) {
      const watch::Kind kind = watch::event(i).kind;
      allocations += kind == watch::Kind::Allocation;
      frees += kind == watch::Kind::Free;
      onlyHeap = onlyHeap && (kind == watch::Kind::Allocation || kind == watch::Kind::Free);
    }
    if (total == 0) return;
    if (instance_.isLegacy() && onlyHeap && total == kept) {
      if (pin >= 0 && frees == 0 && allocations <= 1) {
        queuedAllocations_ += allocations;
        pending_ += allocations;
        return;
      }
      if (pin < 0 && allocations == 0 && frees <= pending_) {
        queuedFrees_ += frees;
        pending_ -= frees;
        return;
      }
    }
    faultCount_ += total;
    for (int i = 0; i < kept; ++i) {
      const watch::Event& e = watch::event(i);
      const auto key = std::make_tuple(pin >= 0, std::string(e.function), e.caller);
      if (seen_.count(key) != 0 || seen_.size() >= kMostFaults) continue;
      seen_.insert(key);
      report_.fail(std::string("calls ") + e.function + " (" + watch::kindText(e.kind) + ") from inside " +
                       (pin >= 0 ? "an event handler" : "a process routine") + ", called from " +
                       codeAddressText(e.caller),
                   where);
    }
  }

  const CheckContext& context_;
  CheckReport& report_;
  host::ModuleInstance& instance_;
  long long processCalls_ = 0;
  long long events_ = 0;
  long long faultCount_ = 0;
  int disallowedBefore_ = 0;
  std::string firstOpcodeWhere_;
  long long queuedAllocations_ = 0, queuedFrees_ = 0, pending_ = 0;
  std::set<std::tuple<bool, std::string, const void*>> seen_;
};

}  // namespace

void checkRealTimeSafety(const CheckContext& context, CheckReport& report) {
  ModuleSession session;
  host::HostSettings settings;
  settings.logCalls = false;
  if (!createSession(context, report, session, settings)) return;
  host::ModuleInstance& instance = *session.instance;
  openAt(instance, kSampleRate, kBlockSize);
  if (!watch::available())
    report.note(
        "this build of modhost does not watch allocation or blocking calls (a sanitizer build): only the "
        "host calls are checked");

  host::setCallbackObserver({enterCallback, leaveCallback});
  std::mt19937 random(context.seed);
  const long long streamingBlocks = context.scaled(256);
  Watcher watcher(context, report, instance);
  watcher.sendStatusToControls(PinStatus::Static);
  watcher.sendStatusToAudioInputs(PinStatus::Streaming);
  watcher.renderNoise(random, streamingBlocks);
  watcher.sendStatusToAudioInputs(PinStatus::Static);
  watcher.renderUntilAsleep(0.0f);
  watcher.sendStatusToAudioInputs(PinStatus::Changed);
  watcher.renderUntilAsleep(0.0f);
  watcher.sendStatusToAudioInputs(PinStatus::Streaming);
  watcher.sendStatusToControls(PinStatus::Changed);
  watcher.renderNoise(random, streamingBlocks / 4 + 1);
  watcher.sendStatusToAudioInputs(PinStatus::Static);
  watcher.renderUntilAsleep(0.25f);
  watcher.sendStatusToControls(PinStatus::Streaming);
  watcher.renderNoise(random, streamingBlocks / 4 + 1);
  host::setCallbackObserver({});
  watcher.summarise();
  instance.close();
}

}  // namespace validate
