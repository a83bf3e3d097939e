// What a module touches in a process call: with every buffer between sentinel-filled guard zones
// and every output buffer filled with the sentinel before each call, the module may write only
// its outputs' elements [startOffset, startOffset + count), must leave its inputs as the host
// wrote them, and must give finite samples for finite input. Span elements it leaves unwritten
// are noted while it sleeps or reports that output as not streaming; an awake module that
// reports the output Streaming and leaves some unwritten fails.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "checks.h"
#include "crash_site.h"
#include "guarded_buffers.h"
#include "module_session.h"
#include "pin_signals.h"

namespace validate {
namespace {

// Compares bits, not values: an untouched NaN equals itself, and 0.0 turned into -0.0 counts as a
// change.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Control runs down from run (block sizes) through runAt (one instance) and block to call, which
// does the checking. The first failure returns false all the way up and ends the run, while
// unwritten samples that are allowed only add to the totals that run reports at the end.
class OutputHygiene {
 public:
  OutputHygiene(const CheckContext& context, CheckReport& report, ModuleSession& session)
      : context_(context), report_(report), session_(session), random_(context.seed) {}

  void run() {
    // A failed size ends the loop, not the method: the notes and figures gathered so far are still
    // reported.
    for (int blockSize : {1, 7, 64, 256, 1024}) {
      if (!runAt(44100.0f, blockSize)) break;
    }
    for (const auto& [what, count] : unwritten_)
      report_.note(what + ": " + std::to_string(count) + " sample(s)");
    report_.figure("process calls", static_cast<double>(calls_));
    report_.figure("samples checked", static_cast<double>(samples_));
    report_.figure("span samples left unwritten (asleep or not streaming)",
                   static_cast<double>(unwrittenTotal_));
  }

 private:
  // Streaming blocks, then the inputs go static until the module sleeps (or a while passes),
  // then streaming again. False once a fault was found.
  bool runAt(float rate, int blockSize) {
    host::HostSettings settings;
    settings.logCalls = false;
    settings.guardSamples = kGuardSamples;
    instance_ = createInstance(session_, settings);
    at_ = "block " + std::to_string(blockSize);
    if (!instance_) {
      report_.fail("refuses to be created", whereText(context_));
      return false;
    }
    blockSize_ = blockSize;
    // Set before entering the module, as here before open, process and close: after a crash no
    // later line would get to say where it was.
    crashSite("open, " + at_);
    openAt(*instance_, rate, blockSize);
    inputs_ = audioInputs(*instance_);
    outputs_ = audioOutputs(*instance_);
    // Guards are filled only after open, so a breach found later comes from what happened since.
    fillGuards(*instance_);
    fillInputsWithRangeNoise(*instance_, random_);
    sendStartStatuses(*instance_);

    // About 2048 samples a phase, but at least 8 blocks: before scaling, size 1 gives 2048 blocks,
    // 7 gives 292, 64 gives 32, and 256 and 1024 give 8.
    const int blocks = static_cast<int>(context_.scaled(std::max(8, 2048 / std::max(blockSize, 1))));
    for (int b = 0; b < blocks; ++b)
      if (!block()) return false;
    for (int j : inputs_) instance_->sendPinStatus(j, PinStatus::Static);
    for (int b = 0; b < blocks && !instance_->sleeping(); ++b)
      if (!block()) return false;
    sendStartStatuses(*instance_);
    for (int b = 0; b < blocks; ++b)
      if (!block()) return false;
    crashSite("close, " + at_);
    instance_->close();
    return true;
  }

  bool block() {
    const std::vector<CallSpan> spans = splitBlock(blockSize_, 5, random_);
    for (const CallSpan& span : spans)
      if (!call(span)) return false;
    // The clock moves by the whole block once its last span is done; within the block, a call's
    // position is its span.start. Inputs are also renewed only here, so all spans of a block read
    // the same samples.
    instance_->setSampleClock(instance_->sampleClock() + blockSize_);
    fillInputsWithRangeNoise(*instance_, random_);
    return true;
  }

  // The status the module last reported for a pin; -1 before any report.
  int reportedStatus(int pin) const {
    // Searched from the newest report back, so a pin's latest status wins, even if it was reported
    // many calls ago.
    const std::vector<host::StatusReport>& reports = instance_->statusReports();
    for (auto it = reports.rbegin(); it != reports.rend(); ++it)
      if (it->pin == pin) return it->status;
    return -1;
  }

  // One process call between a snapshot and its checks: guard zones, then inputs, then outputs. It
  // returns false at the first fault, so at most one failure is reported for a call.
  bool call(CallSpan span) {
    host::ModuleInstance& m = *instance_;
    // The whole buffer is filled, not just the span, and again for each call, so output from an
    // earlier span cannot pass for this one's. With start 20 and count 12, elements 0 to 19 and 32
    // to 63 of a 64-sample block must still hold the sentinel afterwards.
    for (int j : outputs_) fillSentinel(m.buffer(j), m.pin(j).length());
    std::vector<std::vector<float>> before;
    for (int j : inputs_) before.emplace_back(m.buffer(j), m.buffer(j) + m.pin(j).length());
    const int sleepRequests = m.sleepRequests();
    const long long number = calls_++;
    crashSite("call " + std::to_string(number) + " (start " + std::to_string(span.start) + ", " +
              std::to_string(span.count) + " samples), " + at_);
    const bool called = m.process(span.start, span.count);
    // A sleep request made during this very call raises the counter, say from 3 to 4, and the
    // module no longer counts as awake for it.
    const bool awake = called && m.sleepRequests() == sleepRequests;
    samples_ += span.count;

    const std::string inCall = ", " + at_ + ", call start " + std::to_string(span.start) + ", " +
                               std::to_string(span.count) + " samples";
    if (const std::optional<GuardBreach> breach = findGuardBreach(m)) {
      report_.fail(breachText(*breach, m) + inCall,
                   whereText(context_, breach->pin, label(m, breach->pin), -1, number));
      return false;
    }
    for (size_t k = 0; k < inputs_.size(); ++k) {
      const int j = inputs_[k];
      const float* now = m.buffer(j);
      for (int i = 0; i < m.pin(j).length(); ++i) {
        if (sameBits(now[i], before[k][i])) continue;
        report_.fail("wrote into its input buffer (" + valueText(before[k][i]) + " became " +
                         valueText(now[i]) + ")" + inCall,
                     whereText(context_, j, label(m, j), i, number));
        return false;
      }
    }
    for (int j : outputs_) {
      const float* out = m.buffer(j);
      for (int i = 0; i < m.pin(j).length(); ++i) {
        const bool inSpan = i >= span.start && i < span.start + span.count;
        if (!inSpan && !isSentinel(out[i])) {
          report_.fail("wrote outside the call's span (" + valueText(out[i]) + ")" + inCall,
                       whereText(context_, j, label(m, j), i, number));
          return false;
        }
        if (!inSpan) continue;
        // A sentinel inside the span means nothing was written there; it is counted below and not
        // judged as output.
        if (!isSentinel(out[i]) && !std::isfinite(out[i])) {
          report_.fail("output " + valueText(out[i]) + " for finite input" + inCall,
                       whereText(context_, j, label(m, j), i, number));
          return false;
        }
      }
      const int unwritten = static_cast<int>(std::count_if(out + span.start, out + span.start + span.count,
                                                           [](float x) { return isSentinel(x); }));
      if (unwritten == 0) continue;
      const int status = reportedStatus(j);
      if (awake && status == PinStatus::Streaming) {
        // The distance is taken from out, not from the span's start, so the report gives the
        // sample's index in the block.
        const int first = static_cast<int>(std::find_if(out + span.start, out + span.start + span.count,
                                                        [](float x) { return isSentinel(x); }) -
                                           out);
        report_.fail("left " + std::to_string(unwritten) +
                         " sample(s) of the call's span unwritten while awake and "
                         "reporting the output Streaming" +
                         inCall,
                     whereText(context_, j, label(m, j), first, number));
        return false;
      }
      // The first reason that applies is used: a sleeping module that never reported a status is
      // listed as asleep.
      const std::string why = !called      ? "asleep"
                              : !awake     ? "asking to sleep"
                              : status < 0 ? "no status reported"
                                           : "reported status " + std::to_string(status);
      // Pin and reason form the key, shared by all block sizes: 64 samples in each of two calls
      // for the same reason become one note of 128.
      unwritten_[pinText(j, label(m, j)) + " left span samples unwritten while " + why] += unwritten;
      unwrittenTotal_ += unwritten;
    }
    return true;
  }

  const CheckContext& context_;
  CheckReport& report_;
  ModuleSession& session_;
  // One sequence runs through all block sizes, so the noise and spans of a later size depend on
  // the draws made before it.
  std::mt19937 random_;
  std::unique_ptr<host::ModuleInstance> instance_;
  // Pin indexes, listed anew after each open because every block size gets its own instance.
  std::vector<int> inputs_, outputs_;
  int blockSize_ = 0;
  std::string at_;
  std::map<std::string, long long> unwritten_;
  long long unwrittenTotal_ = 0;
  long long calls_ = 0;
  long long samples_ = 0;
};

}  // namespace

void checkOutputHygiene(const CheckContext& context, CheckReport& report) {
  runWithCrashSites<OutputHygiene>("output-hygiene", context, report);
}

}  // namespace validate
