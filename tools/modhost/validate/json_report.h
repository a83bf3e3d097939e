// The validator's whole run as JSON: every library, every check, every failure and figure.
#pragma once

#include <string>
#include <vector>

#include "child_run.h"

namespace validate {

struct CheckResult {
  std::string check;
  CheckOutcome outcome;
};

struct LibraryResult {
  std::string path;
  std::vector<CheckResult> checks;
};

struct RunResult {
  uint32_t seed = 0;
  int strictness = 5;
  std::vector<LibraryResult> libraries;
};

std::string toJson(const RunResult& run);

// The text as a JSON string, quotes included.
std::string quoted(const std::string& text);

}  // namespace validate
