/*
 * Runs the selected checks on one library after another, prints each outcome as it arrives and
 * sums them up in an exit code. validate() settles the option ranges and check names before the
 * first check starts, so a misspelt name costs no run time. Each outcome is also stored in a
 * RunResult, which is written as JSON after the last library. A single run seed, printed at the
 * start, is the source of the seeds of all checks.
 */
#include "validate_command.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <random>

#include "errors.h"
#include "host/module_library.h"
#include "module_locator.h"
#include "validate/check.h"
#include "validate/child_run.h"
#include "validate/json_report.h"

namespace modhost {
namespace {

// The hash parameter lets calls be chained, the result of one text being the start for the next;
// the product wraps modulo 2^32.
uint32_t fnv1a(const std::string& text, uint32_t hash = 2166136261u) {
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

bool isDirectory(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// The other build of a library for --compare: the option itself when it names a file, else the
// library of the same module in that directory (rescaler.so against DIR/rescaler.dll).
std::string comparedLibrary(const std::string& compare, const std::string& library) {
  // An empty option or a path that is not a directory goes back unchanged, without a test that the
  // file exists. In a directory .dll is tried first and wins over .so.
  if (compare.empty() || !isDirectory(compare)) return compare;
  const std::string name = moduleShortName(library);
  for (const char* extension : {".dll", ".so"}) {
    const std::string path = compare + "/" + name + extension;
    struct stat s;
    if (stat(path.c_str(), &s) == 0) return path;
  }
  throw UsageError("--compare: no build of " + name + " in " + compare);
}

// The result follows the order of allChecks(), not that of the names, and a name given twice still
// selects its check once. The pointers refer into the list allChecks() hands out, so that list
// must outlive them.
std::vector<const validate::Check*> selectedChecks(const std::vector<std::string>& names) {
  std::vector<const validate::Check*> out;
  for (const validate::Check& check : validate::allChecks()) {
    bool wanted = names.empty();
    for (const std::string& name : names) wanted = wanted || name == check.name;
    if (wanted) out.push_back(&check);
  }
  for (const std::string& name : names) {
    bool known = false;
    for (const validate::Check& check : validate::allChecks()) known = known || name == check.name;
    if (!known) throw UsageError("no check named '" + name + "' (modhost validate --list names them)");
  }
  return out;
}

void printOutcome(const validate::Check& check, const validate::CheckOutcome& outcome) {
  const validate::CheckReport& report = outcome.report;
  // The order of the tests ranks the marks: a failure hides a skip, and a skip hides warnings.
  const char* mark = !report.passed()           ? "FAIL"
                     : report.skipped()         ? "skip"
                     : !report.warnings.empty() ? "warn"
                                                : "ok";
  std::printf("  %-4s  %-20s %6.2f s", mark, check.name, outcome.seconds);
  if (report.skipped()) std::printf("  %s", report.skipReason.c_str());
  // Warnings are shown only when nothing failed. Just the first fault is spelled out: three of
  // them print the first and "[+2 more]".
  const std::vector<validate::Fault>& shown = !report.passed() ? report.failures : report.warnings;
  if (!shown.empty()) {
    std::printf("  %s", shown.front().what.c_str());
    if (!shown.front().where.empty()) std::printf(" (%s)", shown.front().where.c_str());
    if (shown.size() > 1) std::printf(" [+%zu more]", shown.size() - 1);
  }
  std::printf("\n");
  for (const std::string& note : report.notes) std::printf("        note: %s\n", note.c_str());
  for (const validate::Figure& figure : report.figures)
    std::printf("        %s: %.6g%s%s\n", figure.name.c_str(), figure.value, figure.unit.empty() ? "" : " ",
                figure.unit.c_str());
  // Flushing shows the line as soon as its check ends, even when stdout is a pipe.
  std::fflush(stdout);
}

}  // namespace

int validate(const ValidateOptions& options) {
  if (options.list) {
    for (const validate::Check& check : validate::allChecks())
      std::printf("%-20s %s\n", check.name, check.summary);
    return kExitOk;
  }
  if (options.libraries.empty()) throw UsageError("name at least one library to validate");
  if (options.strictness < 1 || options.strictness > 10) throw UsageError("--strictness takes 1 to 10");
  const std::vector<const validate::Check*> checks = selectedChecks(options.checks);

  validate::RunResult run;
  // seedGiven, not the value, decides, so 0 is a usable seed.
  run.seed = options.seedGiven ? options.seed : std::random_device()();
  run.strictness = options.strictness;
  std::printf("modhost validate: seed %u (--seed %u replays this run), strictness %d\n", run.seed, run.seed,
              run.strictness);
  int passed = 0, failed = 0, skipped = 0;
  for (const std::string& lib : options.libraries) {
    validate::LibraryResult library;
    library.path = resolveModulePath(lib);
    std::printf("%s\n", library.path.c_str());
    for (const validate::Check* check : checks) {
      validate::CheckContext context;
      context.libraryPath = library.path;
      context.comparePath = comparedLibrary(options.compare, library.path);
      context.runSeed = run.seed;
      // The run seed starts the hash, then the module's short name and the check's name are mixed
      // in. The seed thus does not depend on which other checks or libraries run, and one check
      // can be replayed alone with the same run seed.
      context.seed = fnv1a(check->name, fnv1a(moduleShortName(library.path), run.seed));
      context.strictness = options.strictness;
      // Up to strictness 5 the limit is the check's own; above that it grows in proportion, to 1.2
      // times at 6 and twice at 10.
      const double limit =
          check->timeLimitSeconds * (options.strictness > 5 ? options.strictness / 5.0 : 1.0);
      validate::CheckResult result{check->name, validate::runInChild(*check, context, limit)};
      printOutcome(*check, result.outcome);
      const validate::CheckReport& report = result.outcome.report;
      // The conditional picks one of the three counters itself, so exactly one goes up; a check
      // with only warnings counts as passed.
      ++(!report.passed() ? failed : report.skipped() ? skipped : passed);
      // report refers into result, so it must not be used after this move.
      library.checks.push_back(std::move(result));
    }
    run.libraries.push_back(std::move(library));
  }
  if (!options.json.empty()) {
    std::ofstream out(options.json);
    out << validate::toJson(run);
    if (!out) throw Failure("could not write " + options.json);
  }
  std::printf("%d passed, %d failed", passed, failed);
  if (skipped > 0) std::printf(", %d skipped", skipped);
  std::printf("\n");
  return failed > 0 ? kExitFailure : kExitOk;
}

}  // namespace modhost
