// modhost validate: runs the validator's checks against module libraries, each check in a child
// process with a time limit, and reports one line per failed check, a closing count and,
// optionally, every figure as JSON.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

struct ValidateOptions {
  std::vector<std::string> libraries;
  uint32_t seed = 0;
  bool seedGiven = false;
  int strictness = 5;
  std::string json;                 // file for the JSON report, or empty
  std::string compare;              // another build to compare against: a library, or a directory of them
  std::vector<std::string> checks;  // only these (by name); all when empty
  bool list = false;
};

// The exit code: 0 when every check passed, 1 when any failed.
int validate(const ValidateOptions& options);

}  // namespace modhost
