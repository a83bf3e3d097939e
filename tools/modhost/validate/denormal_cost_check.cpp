// What subnormal numbers cost a module. On x86 an operation on a subnormal float can take a
// hundred times as long as on a normal one, so a module that lets them through (in its input,
// or in a recursion decaying towards zero after the input falls silent) may overrun its block
// when it should be idling. The signal goes into the audio inputs whose default is 0 V; the
// others, control voltages, stay at their defaults, so that every case runs with the same
// settings. The check times, at 48 kHz in blocks of 256: noise (the reference), subnormal
// input, and the tail after noise with the inputs silent, once still Streaming and once Static
// (the host ignoring sleep requests, so the tail is rendered).
// Each case runs several rounds in a shuffled order; a case's figure is the median over the
// rounds, and for a tail the worst stretch of it, since the subnormals come and go as it decays.
// Warns at 1.5 times the noise figure, fails at 3 times.
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "checks.h"
#include "input_signals.h"
#include "module_session.h"
#include "timing.h"

namespace validate {
namespace {

constexpr float kRate = 48000.0f;
constexpr int kBlockSize = 256;
constexpr int kSegmentBlocks = 16;  // 4096 samples timed as one figure
constexpr int kLeadSegments = 6;    // a half second of noise (the first segment warms up)
constexpr int kTailSegments = 24;   // two seconds of tail
constexpr int kSubnormalSegments = 6;
constexpr double kWarnRatio = 1.5;
constexpr double kFailRatio = 3.0;
// Below this excess per sample a difference is the timer's and the machine's, not the module's.
constexpr double kNoiseFloorNs = 0.5;

enum class Kind { TailStreaming, TailStatic, Subnormal };

struct Round {
  Kind kind;
  std::vector<double> lead;  // ns per sample of each segment of noise
  std::vector<double> rest;  // ns per sample of each segment of the tail or of subnormal input
};

double timeSegment(host::ModuleInstance& instance) {
  const double start = monotonicSeconds();
  for (int b = 0; b < kSegmentBlocks; ++b) instance.renderBlock();
  return (monotonicSeconds() - start) * 1e9 / (kSegmentBlocks * kBlockSize);
}

bool runRound(const ModuleSession& session, const CheckContext& context, Round& round) {
  host::HostSettings settings;
  settings.logCalls = false;
  settings.honourSleep = false;
  std::unique_ptr<host::ModuleInstance> instance = createInstance(session, settings);
  if (!instance) return false;
  openAt(*instance, kRate, kBlockSize);
  sendInputStatuses(*instance, PinStatus::Static);
  // Every round of a kind sees the same signal, so that a tail decays the same way each time.
  std::mt19937 random(context.seed + static_cast<uint32_t>(round.kind));
  const std::vector<int> signals = inputsRestingAtZero(*instance);
  if (round.kind == Kind::Subnormal) {
    fillWithSubnormals(*instance, signals, random);
    sendStatuses(*instance, signals, PinStatus::Streaming);
    for (int s = 0; s < kSubnormalSegments; ++s) round.rest.push_back(timeSegment(*instance));
    return true;
  }
  fillWithNoise(*instance, signals, random);
  sendStatuses(*instance, signals, PinStatus::Streaming);
  for (int s = 0; s < kLeadSegments; ++s) round.lead.push_back(timeSegment(*instance));
  fillWith(*instance, signals, 0.0f);
  if (round.kind == Kind::TailStatic) sendStatuses(*instance, signals, PinStatus::Static);
  for (int s = 0; s < kTailSegments; ++s) round.rest.push_back(timeSegment(*instance));
  return true;
}

// Per segment, the median over the rounds of that kind.
std::vector<double> segmentMedians(const std::vector<Round>& rounds, Kind kind) {
  std::vector<double> medians;
  for (size_t s = 0;; ++s) {
    std::vector<double> values;
    for (const Round& r : rounds)
      if (r.kind == kind && s < r.rest.size()) values.push_back(r.rest[s]);
    if (values.empty()) return medians;
    medians.push_back(median(values));
  }
}

void judge(const CheckContext& context, CheckReport& report, const std::string& what, double ns,
           double reference, long long sample) {
  const double ratio = reference > 0 ? ns / reference : 1.0;
  report.figure("ns per sample, " + what, ns, "ns");
  report.figure("ratio to noise, " + what, ratio);
  if (ns - reference < kNoiseFloorNs) return;
  const std::string text = what + " costs " + std::to_string(ratio) + " times as much as noise (" +
                           std::to_string(ns) + " against " + std::to_string(reference) + " ns per sample)";
  if (ratio >= kFailRatio)
    report.fail(text, whereText(context, -1, nullptr, sample));
  else if (ratio >= kWarnRatio)
    report.warn(text, whereText(context, -1, nullptr, sample));
}

}  // namespace

void checkDenormalCost(const CheckContext& context, CheckReport& report) {
  ModuleSession session;
  host::HostSettings settings;
  settings.logCalls = false;
  if (!createSession(context, report, session, settings)) return;
  openAt(*session.instance, kRate, 256);  // the host's pins exist from open on
  if (inputsRestingAtZero(*session.instance).empty())
    return report.note("no audio input with a default of 0 V: no signal to feed subnormals through");

  const int roundsPerKind = static_cast<int>(std::max<long long>(5, context.scaled(15)));
  std::vector<Round> rounds;
  for (int r = 0; r < roundsPerKind; ++r)
    for (Kind kind : {Kind::TailStreaming, Kind::TailStatic, Kind::Subnormal})
      rounds.push_back({kind, {}, {}});
  std::mt19937 order(context.seed);
  std::shuffle(rounds.begin(), rounds.end(), order);
  for (Round& round : rounds)
    if (!runRound(session, context, round)) return report.fail("refuses to be created", whereText(context));

  std::vector<double> noise;
  for (const Round& r : rounds)
    if (!r.lead.empty()) noise.push_back(median(std::vector<double>(r.lead.begin() + 1, r.lead.end())));
  const double reference = median(noise);
  report.figure("ns per sample, noise", reference, "ns");
  report.figure("rounds per case", roundsPerKind);

  const std::vector<double> subnormal = segmentMedians(rounds, Kind::Subnormal);
  judge(context, report, "subnormal input",
        median(std::vector<double>(subnormal.begin() + 1, subnormal.end())), reference, -1);
  const struct {
    Kind kind;
    const char* what;
  } tails[] = {{Kind::TailStreaming, "tail, inputs silent and Streaming"},
               {Kind::TailStatic, "tail, inputs silent and Static"}};
  for (const auto& tail : tails) {
    const std::vector<double> segments = segmentMedians(rounds, tail.kind);
    const size_t worst =
        static_cast<size_t>(std::max_element(segments.begin(), segments.end()) - segments.begin());
    judge(context, report, std::string("worst stretch of the ") + tail.what, segments[worst], reference,
          static_cast<long long>(worst) * kSegmentBlocks * kBlockSize);
  }
}

}  // namespace validate
