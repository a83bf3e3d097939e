/*
 * Runs the validator through the shell, collects its whole stdout from a pipe, then parses that
 * text line by line into marks and the summary line.
 */
#include "validate_run.h"

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include "support/module_paths.h"

namespace validate_testing {
namespace {

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
  // escaped quote and reopens it: a'b becomes 'a'\''b'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

ValidateRun runValidate(const std::vector<std::string>& args) {
  std::string command = shellQuoted(MODHOST_PROGRAM) + " validate";
  for (const std::string& arg : args) command += " " + shellQuoted(arg);
  ValidateRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = pclose(pipe);
  // -1 also stands for a failed popen, so no normal exit code matches it.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string mark, name;
    // Accepts an indent of two to seven spaces; deeper lines are not read as marks, even if they
    // start with "ok".
    if (line.rfind("  ", 0) == 0 && line.rfind("        ", 0) != 0 && (words >> mark >> name) &&
        (mark == "ok" || mark == "warn" || mark == "FAIL" || mark == "skip"))
      run.marks[name] = mark;
    if (line.find(" passed, ") != std::string::npos) run.lastLine = line;
  }
  return run;
}

std::string brokenModule(const std::string& name) { return std::string(BROKEN_DIR) + "/" + name + ".so"; }

std::string shippedModule(const std::string& name) { return testing_support::modulePath(name); }

}  // namespace validate_testing
