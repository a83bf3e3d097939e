// What a module costs the host, as figures for its author: nanoseconds per sample at 48 kHz in
// blocks of 64, 256 and 1024 with noise on every audio input and every other pin at its
// default, and nanoseconds per call once its inputs are Static, on the path it takes towards
// sleep (the host ignoring its sleep requests, so the path keeps being called). Each figure is
// the median of several rounds taken in a shuffled order. Never fails.
#include <algorithm>
#include <cstdio>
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
constexpr int kBlockSizes[] = {64, 256, 1024};
constexpr long long kSamplesPerRound = 65536;
constexpr long long kWarmUpSamples = 4800;  // a tenth of a second

struct Subject {
  int blockSize;
  bool idle;
  std::unique_ptr<host::ModuleInstance> instance;
  std::vector<double> nsPerCall;
  int sleepRequestsBefore = 0;
};

long long callsPerRound(int blockSize) { return std::max<long long>(16, kSamplesPerRound / blockSize); }

void prepare(Subject& subject, std::mt19937& random) {
  host::ModuleInstance& m = *subject.instance;
  openAt(m, kRate, subject.blockSize);
  sendInputStatuses(m, PinStatus::Static);
  fillInputsWithNoise(m, random);
  sendAudioInputStatuses(m, PinStatus::Streaming);
  if (subject.idle) {
    for (long long s = 0; s < kWarmUpSamples; s += subject.blockSize) m.renderBlock();
    fillInputs(m, 0.0f);
    sendAudioInputStatuses(m, PinStatus::Static);
  }
  for (long long s = 0; s < kWarmUpSamples; s += subject.blockSize) m.renderBlock();
  subject.sleepRequestsBefore = m.sleepRequests();
}

// One round: the same input block over and over, the buffers refilled only between rounds.
void timeRound(Subject& subject) {
  host::ModuleInstance& m = *subject.instance;
  const long long calls = callsPerRound(subject.blockSize);
  const double start = monotonicSeconds();
  for (long long c = 0; c < calls; ++c) m.renderBlock();
  subject.nsPerCall.push_back((monotonicSeconds() - start) * 1e9 / static_cast<double>(calls));
}

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

void checkCpu(const CheckContext& context, CheckReport& report) {
  ModuleSession session;
  host::HostSettings settings;
  settings.logCalls = false;
  if (!createSession(context, report, session, settings)) return;
  openAt(*session.instance, kRate, 256);  // the host's pins exist from open on
  const bool hasInputs = !audioInputs(*session.instance).empty();
  std::mt19937 random(context.seed);

  std::vector<Subject> subjects;
  for (bool idle : {false, true}) {
    if (idle && !hasInputs) continue;
    for (int blockSize : kBlockSizes) {
      host::HostSettings quiet = settings;
      quiet.honourSleep = false;
      Subject subject{blockSize, idle, createInstance(session, quiet), {}, 0};
      if (!subject.instance) return report.fail("refuses to be created", whereText(context));
      prepare(subject, random);
      subjects.push_back(std::move(subject));
    }
  }
  const int rounds = static_cast<int>(std::max<long long>(7, context.scaled(31)));
  std::vector<size_t> order;
  for (int r = 0; r < rounds; ++r)
    for (size_t s = 0; s < subjects.size(); ++s) order.push_back(s);
  std::shuffle(order.begin(), order.end(), random);
  for (size_t s : order) timeRound(subjects[s]);

  std::string table = "ns per sample (per call)";
  for (int blockSize : kBlockSizes) {
    table += " | block " + std::to_string(blockSize) + ":";
    for (const Subject& subject : subjects) {
      if (subject.blockSize != blockSize) continue;
      const double perCall = median(subject.nsPerCall);
      const double perSample = perCall / blockSize;
      const std::string state = subject.idle ? "idle" : "busy";
      const std::string suffix = ", block " + std::to_string(blockSize);
      if (subject.idle) {
        report.figure("ns per call while idle" + suffix, perCall, "ns");
        const long long asked = subject.instance->sleepRequests() - subject.sleepRequestsBefore;
        report.figure("sleep requests per call while idle" + suffix,
                      static_cast<double>(asked) / static_cast<double>(rounds * callsPerRound(blockSize)));
      } else {
        report.figure("ns per sample" + suffix, perSample, "ns");
      }
      table += " " + state + " " + formatted("%.3g", perSample) + " (" + formatted("%.4g", perCall) + ")";
    }
  }
  report.note(table);
  if (!hasInputs) report.note("no audio inputs: no idle state to time");
  report.figure("rounds per figure", rounds);
}

}  // namespace validate
