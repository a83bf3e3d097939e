#include "checks.h"

namespace validate {

const std::vector<Check>& allChecks() {
  static const std::vector<Check> checks = {
      {"loading", "the library loads, and its module is created, opened, rendered and closed", 20, checkLoading},
      {"lifecycle", "instances created, opened, rendered and closed over and over leave the heap as it was", 30,
       checkLifecycle},
      {"many-instances", "many instances at once render as a lone one does and close in any order", 30,
       checkManyInstances},
      {"real-time-safety", "no allocation, lock or blocking call, and only the host calls that belong there, inside "
       "process routines and event handlers", 30, checkRealTimeSafety},
  };
  return checks;
}

}  // namespace validate
