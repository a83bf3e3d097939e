// One check of the validator: a named test run against one module library in a child process,
// which fills a report with failures, warnings, notes and figures. A check learns everything it
// knows about a module from the library's exports, descriptor and pin table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace validate {

struct Figure {
  std::string name;  // "ns per sample, block 256"
  double value = 0;
  std::string unit;  // "ns", "samples", "" for a count
};

// A fault found: what went wrong, and where (pin, sample index, call number, seed), so that the
// run can be replayed with --seed.
struct Fault {
  std::string what;
  std::string where;
};

struct CheckReport {
  std::vector<Fault> failures;
  std::vector<Fault> warnings;     // worth a look, not a failure
  std::vector<std::string> notes;  // facts a module author should know (elements left unwritten)
  std::vector<Figure> figures;
  // Why the check could not run on this library (a win32 DLL in the native validator), or empty.
  std::string skipReason;

  void fail(std::string what, std::string where = {}) {
    failures.push_back({std::move(what), std::move(where)});
  }
  void warn(std::string what, std::string where = {}) {
    warnings.push_back({std::move(what), std::move(where)});
  }
  void note(std::string text) { notes.push_back(std::move(text)); }
  void figure(std::string name, double value, std::string unit = {}) {
    figures.push_back({std::move(name), value, std::move(unit)});
  }
  void skip(std::string reason) { skipReason = std::move(reason); }
  bool passed() const { return failures.empty(); }
  // Skipped without a failure: counted neither as passed nor as failed.
  bool skipped() const { return !skipReason.empty() && failures.empty(); }
};

struct CheckContext {
  std::string libraryPath;  // the library under test
  std::string comparePath;  // --compare: the other build of the same module, or empty
  uint32_t runSeed = 0;     // the run's seed, which --seed replays; where-texts name it
  uint32_t seed = 0;        // this check's own seed for its randomness, derived from runSeed
  int strictness = 5;       // 1 (quick) to 10 (thorough)

  // n scaled by the strictness: n at the default of 5, n/5 at 1 (at least 1), 2n at 10.
  long long scaled(long long n) const {
    const long long s = n * strictness / 5;
    return s < 1 ? 1 : s;
  }
};

struct Check {
  const char* name;         // short, lower case, words joined by '-'
  const char* summary;      // one line for --list
  double timeLimitSeconds;  // at the default strictness; scaled with it
  void (*run)(const CheckContext& context, CheckReport& report);
};

// Every check, in the order they run.
const std::vector<Check>& allChecks();

// Where-texts in one form for every check: pin 3 "Cutoff", sample 17, call 4, seed 99. A
// negative pin, sample or call is left out.
std::string pinText(int pin, const char* label);
std::string whereText(const CheckContext& context, int pin = -1, const char* label = nullptr,
                      long long sample = -1, long long call = -1);

}  // namespace validate
