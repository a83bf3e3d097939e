/*
 * Holds the table that ties a check's name and summary to its time limit and the routine that does
 * the work. The routines come from checks.h, and their order here is the order of the run. An
 * entry is what runInChild receives: it calls the routine through the entry's pointer, while the
 * time limit reaches it as a separate argument.
 */
#include "checks.h"

namespace validate {

// A new check needs both a declaration with the signature of Check::run and a row here. Rows are
// filled by position: name, summary, seconds, routine. Name and summary are both plain C strings,
// so swapping them would still compile. Where a summary is split over several literals, the pieces
// are joined as they stand, so the space before a closing quote is what keeps two words apart.
const std::vector<Check>& allChecks() {
  // Built once, on the first call, and kept until the program ends, so callers may hold on to the
  // reference or to pointers into the vector.
  static const std::vector<Check> checks = {
      {"loading", "the library loads, and its module is created, opened, rendered and closed", 20,
       checkLoading},
      {"exports",
       "the file exports the entry points by their exact names, no look-alikes, and needs only system "
       "libraries",
       10, checkExports},
      {"descriptor",
       "the descriptor, the instance record and the pin declarations hold what the format asks, and nothing "
       "more",
       10, checkDescriptor},
      {"dispatcher",
       "creation refusals, opcodes in odd orders around open, unknown opcodes answered 0, and the module "
       "still renders and closes",
       20, checkDispatcher},
      {"lifecycle", "instances created, opened, rendered and closed over and over leave the heap as it was",
       30, checkLifecycle},
      {"many-instances", "many instances at once render as a lone one does and close in any order", 30,
       checkManyInstances},
      {"rates-and-blocks",
       "sample rates from 1 Hz to 768 kHz and absurd ones, every block size to 64 and a spread to 4096, "
       "calls of every length",
       60, checkRatesAndBlocks},
      {"output-hygiene",
       "writes only the call's span of its outputs, never its inputs or outside a buffer; finite output", 40,
       checkOutputHygiene},
      {"input-torture",
       "bursts of hostile signals on every input, modulation over whole ranges: no crash, finite again soon",
       60, checkInputTorture},
      {"control-fuzz",
       "every setting and list at its values, bounds and beyond, changed every block and mid-block", 40,
       checkControlFuzz},
      {"real-time-safety",
       "no allocation, lock or blocking call, and only the host calls that belong there, inside "
       "process routines and event handlers",
       30, checkRealTimeSafety},
      {"fpu-state",
       "the x87 control word and MXCSR are as the host set them after every call into the module", 30,
       checkFpuState},
      {"status-and-sleep",
       "output statuses and sleep requests follow the input statuses; asleep the output holds, awake it "
       "renders",
       40, checkStatusAndSleep},
      {"denormal-cost", "subnormal input and a decaying tail cost no more than noise", 60, checkDenormalCost},
      {"determinism",
       "a seeded script of calls gives the same output twice (and on the other build with --compare)", 60,
       checkDeterminism},
      {"cpu", "ns per sample at 48 kHz for blocks of 64, 256 and 1024, and per call while idle", 60,
       checkCpu},
      {"soak", "random calls, events, statuses, controls and block splits for 2 s per strictness step", 30,
       checkSoak},
  };
  return checks;
}

}  // namespace validate
