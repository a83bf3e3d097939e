// Running modhost validate as a user would, and reading the marks it prints per check.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace validate_testing {

struct ValidateRun {
  int exitCode = -1;
  std::string out;  // stdout (stderr is left on the test's own)
  std::map<std::string, std::string>
      marks;             // check name -> "ok", "warn", "FAIL" or "skip", for the last library
  std::string lastLine;  // "N passed, M failed"
};

ValidateRun runValidate(const std::vector<std::string>& args);

// The library of a broken test module, and of a shipped module.
std::string brokenModule(const std::string& name);
std::string shippedModule(const std::string& name);

}  // namespace validate_testing
