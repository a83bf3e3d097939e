// The same seeded script of host calls, run twice on fresh instances, gives the same output bit
// for bit, the same statuses and the same sleep requests. With --compare, the other build of the
// module (a win32 DLL under wine, or another library natively) runs the same script and must give
// the same recording too.
//
// Randomness a module seeds from the calendar clock shows only across a change of second, so the
// second run starts in a later second than the first. When the output differs only while some
// controls are away from their defaults (a module may offer random variation on purpose), the
// check names those controls in a warning and leaves them at their defaults when it holds one
// build against the other; output that differs with every control at its default fails.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "checks.h"
#include "determinism_script.h"
#include "module_session.h"
#include "recording_compare.h"
#include "script_run.h"
#include "wine_run.h"

namespace validate {
namespace {

using modscript::Comparison;
using modscript::Recording;
using modscript::Script;

constexpr double kWineTimeLimitSeconds = 60.0;

// Waits until the calendar clock shows a later second than `since`.
void waitForNextSecond(std::time_t since) {
  while (std::time(nullptr) <= since) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool isWindowsLibrary(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char magic[2] = {};
  file.read(magic, 2);
  return file.gcount() == 2 && magic[0] == 'M' && magic[1] == 'Z';
}

std::string pinsText(const std::vector<int>& pins, const std::vector<std::string>& labels) {
  std::string out;
  for (size_t k = 0; k < pins.size(); ++k) {
    out += k == 0 ? "" : k + 1 == pins.size() ? " or " : ", ";
    out += pinText(pins[k], labels[static_cast<size_t>(pins[k])].c_str());
  }
  return out;
}

// What differs between two recordings, in words, and where it first differs.
struct Verdict {
  std::string what;
  std::string where;
};

Verdict describe(const CheckContext& context, const Comparison& c, const std::vector<std::string>& labels) {
  Verdict v;
  if (c.samplesDiffering > 0) {
    v.what = std::to_string(c.samplesDiffering) + " of " + std::to_string(c.samplesCompared) +
             " output samples differ";
    if (c.largestUlps > 0) v.what += ", by up to " + std::to_string(c.largestUlps) + " ulps";
    if (c.nanMismatches > 0)
      v.what += ", " + std::to_string(c.nanMismatches) + " of them not a number on one side";
    char first[96];
    std::snprintf(first, sizeof first, " (first: %.9g against %.9g)", c.first, c.second);
    v.what += first;
    const char* label = c.pin >= 0 && c.pin < static_cast<int>(labels.size())
                            ? labels[static_cast<size_t>(c.pin)].c_str()
                            : nullptr;
    v.where = whereText(context, c.pin, label, c.sample, c.call);
  }
  if (!c.behaviour.empty()) {
    v.what += (v.what.empty() ? "" : "; then ") + c.behaviour;
    if (v.where.empty()) v.where = whereText(context, -1, nullptr, -1, c.behaviourCall);
  }
  return v;
}

class Runner {
 public:
  Runner(const host::ModuleLibrary& library, const modscript::FpuState& fpu) : library_(library), fpu_(fpu) {}
  // Runs the script; false, with a failure in the report, when the script could not be run.
  bool run(const Script& script, Recording& out, const CheckContext& context, CheckReport& report) const {
    out = modscript::runScript(library_, script, fpu_);
    if (out.error.empty()) return true;
    report.fail("the script could not be run: " + out.error, whereText(context));
    return false;
  }

 private:
  const host::ModuleLibrary& library_;
  modscript::FpuState fpu_;
};

// The controls whose movement alone makes two runs differ: each is moved on its own, with the
// others held at their defaults, in two runs a second apart.
std::vector<int> randomisingControls(const Runner& runner, const Script& script,
                                     const std::vector<int>& moved, const CheckContext& context,
                                     CheckReport& report) {
  std::vector<Script> variants;
  for (int c : moved) {
    std::vector<int> others;
    for (int o : moved)
      if (o != c) others.push_back(o);
    variants.push_back(modscript::holdingStill(script, others));
  }
  std::vector<Recording> first(variants.size()), second(variants.size());
  const std::time_t start = std::time(nullptr);
  for (size_t k = 0; k < variants.size(); ++k)
    if (!runner.run(variants[k], first[k], context, report)) return {};
  waitForNextSecond(std::time(nullptr) > start ? std::time(nullptr) : start);
  std::vector<int> found;
  for (size_t k = 0; k < variants.size(); ++k) {
    if (!runner.run(variants[k], second[k], context, report)) return {};
    if (!modscript::compareRecordings(first[k], second[k]).identical()) found.push_back(moved[k]);
  }
  return found;
}

// Runs the script on the other build and holds its recording against this build's.
void compareBuilds(const CheckContext& context, const Script& script, const Recording& native,
                   const std::vector<std::string>& labels, const modscript::FpuState& fpu,
                   CheckReport& report) {
  Recording other;
  if (isWindowsLibrary(context.comparePath)) {
    TemporaryDirectory scratch;
    if (scratch.path().empty())
      return report.fail("--compare: cannot make a temporary directory", whereText(context));
    const std::string scriptPath = scratch.path() + "/script.txt",
                      recordingPath = scratch.path() + "/recording.bin";
    std::ofstream(scriptPath, std::ios::binary) << modscript::toText(script);
    char absolute[4096];
    const std::string library =
        realpath(context.comparePath.c_str(), absolute) != nullptr ? absolute : context.comparePath;
    std::string error;
    if (!runUnderWine(win32ScriptProgram(), {library, scriptPath, recordingPath}, kWineTimeLimitSeconds,
                      error))
      return report.fail("--compare: " + error, whereText(context));
    if (!modscript::readRecording(recordingPath, other, error))
      return report.fail("--compare: " + error, whereText(context));
  } else {
    std::string error;
    std::unique_ptr<host::ModuleLibrary> library = host::ModuleLibrary::load(context.comparePath, &error);
    if (!library) return report.fail("--compare: " + error, whereText(context));
    other = modscript::runScript(*library, script, fpu);
    if (!other.error.empty())
      return report.fail("--compare: the other build could not run the script: " + other.error,
                         whereText(context));
  }
  const Comparison c = modscript::compareRecordings(native, other);
  report.figure("output samples compared with the other build", static_cast<double>(c.samplesCompared));
  report.figure("samples differing from the other build", static_cast<double>(c.samplesDiffering));
  if (c.samplesDiffering > 0)
    report.figure("largest difference from the other build", static_cast<double>(c.largestUlps), "ulps");
  if (c.identical()) return;
  const Verdict v = describe(context, c, labels);
  report.fail("the other build (" + context.comparePath + ") gives other output: " + v.what, v.where);
}

}  // namespace

void checkDeterminism(const CheckContext& context, CheckReport& report) {
  const modscript::FpuState fpu = modscript::currentFpuState();
  ModuleSession session;
  host::HostSettings settings;
  settings.logCalls = false;
  if (!createSession(context, report, session, settings)) return;
  openAt(*session.instance, 44100.0f, 64);
  const Script script = determinismScript(*session.instance, context.seed, context.scaled(60000));
  if (audioOutputs(*session.instance).empty())
    report.note("no audio outputs: only the statuses and sleep requests of the runs are compared");
  std::vector<std::string> labels;
  for (int j = 0; j < session.instance->pinCount(); ++j) labels.push_back(label(*session.instance, j));
  session.instance->close();

  const Runner runner(*session.library, fpu);
  const std::vector<int> moved = movedControls(script);
  const Script still = modscript::holdingStill(script, moved);
  Recording first, firstStill, second, secondStill;
  const std::time_t start = std::time(nullptr);
  if (!runner.run(script, first, context, report) || !runner.run(still, firstStill, context, report)) return;
  waitForNextSecond(std::time(nullptr) > start ? std::time(nullptr) : start);
  if (!runner.run(script, second, context, report) || !runner.run(still, secondStill, context, report))
    return;
  report.figure("process calls per run", static_cast<double>(first.calls));
  report.figure("output samples per run", static_cast<double>(first.samples));
  report.figure("controls moved", static_cast<double>(moved.size()));

  const Comparison atDefaults = modscript::compareRecordings(firstStill, secondStill);
  if (!atDefaults.identical()) {
    const Verdict v = describe(context, atDefaults, labels);
    return report.fail("two runs of one script differ with every control at its default: " + v.what, v.where);
  }
  Script compared = script;
  const Recording* native = &first;
  Recording nativeCompared;
  const Comparison moving = modscript::compareRecordings(first, second);
  if (!moving.identical()) {
    const Verdict v = describe(context, moving, labels);
    const std::vector<int> random = randomisingControls(runner, script, moved, context, report);
    if (!report.passed()) return;
    if (random.empty())
      return report.fail("two runs of one script differ when its controls move: " + v.what, v.where);
    report.warn("output differs from run to run while " + pinsText(random, labels) +
                    " is away from its default: randomness the host cannot replay (" + v.what + ")",
                v.where);
    report.figure("controls that make the output differ from run to run", static_cast<double>(random.size()));
    compared = modscript::holdingStill(script, random);
    if (!runner.run(compared, nativeCompared, context, report)) return;
    native = &nativeCompared;
    if (!context.comparePath.empty())
      report.note("the other build runs the script with " + pinsText(random, labels) +
                  " held at the default");
  }
  if (!context.comparePath.empty()) compareBuilds(context, compared, *native, labels, fpu, report);
}

}  // namespace validate
