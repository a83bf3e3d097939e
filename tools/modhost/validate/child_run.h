// Runs one check in a child process with a time limit, so that a module that crashes or hangs
// ends the child, not the validator, and is reported as such.
#pragma once

#include <string>

#include "check.h"

namespace validate {

struct CheckOutcome {
  CheckReport report;    // what the check reported; on a crash or time-out, one failure saying so
  double seconds = 0;    // wall-clock time the check took
  bool crashed = false;  // the child died of a signal or exited without a whole report
  bool timedOut = false;
};

CheckOutcome runInChild(const Check& check, const CheckContext& context, double timeLimitSeconds);

}  // namespace validate
