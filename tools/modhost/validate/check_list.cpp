#include "checks.h"

namespace validate {

const std::vector<Check>& allChecks() {
  static const std::vector<Check> checks = {
      {"loading", "the library loads, and its module is created, opened, rendered and closed", 20, checkLoading},
  };
  return checks;
}

}  // namespace validate
