#include "checks.h"

namespace validate {

const std::vector<Check>& allChecks() {
  static const std::vector<Check> checks = {
      {"loading", "the library loads, and its module is created, opened, rendered and closed", 20, checkLoading},
      {"determinism", "a seeded script of calls gives the same output twice (and on the other build with --compare)", 60, checkDeterminism},
  };
  return checks;
}

}  // namespace validate
