#include "checks.h"

namespace validate {

const std::vector<Check>& allChecks() {
  static const std::vector<Check> checks = {
      {"loading", "the library loads, and its module is created, opened, rendered and closed", 20, checkLoading},
      {"fpu-state", "the x87 control word and MXCSR are as the host set them after every call into the module", 30,
       checkFpuState},
      {"status-and-sleep", "output statuses and sleep requests follow the input statuses; asleep the output holds, awake it renders", 40,
       checkStatusAndSleep},
      {"denormal-cost", "subnormal input and a decaying tail cost no more than noise", 60, checkDenormalCost},
      {"cpu", "ns per sample at 48 kHz for blocks of 64, 256 and 1024, and per call while idle", 60, checkCpu},
      {"soak", "random calls, events, statuses, controls and block splits for 2 s per strictness step", 30, checkSoak},
  };
  return checks;
}

}  // namespace validate
