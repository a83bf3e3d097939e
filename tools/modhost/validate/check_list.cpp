#include "checks.h"

namespace validate {

const std::vector<Check>& allChecks() {
  static const std::vector<Check> checks = {
      {"loading", "the library loads, and its module is created, opened, rendered and closed", 20, checkLoading},
      {"rates-and-blocks", "sample rates from 1 Hz to 768 kHz and absurd ones, every block size to 64 and a spread to 4096, calls of every length", 60, checkRatesAndBlocks},
      {"output-hygiene", "writes only the call's span of its outputs, never its inputs or outside a buffer; finite output", 40, checkOutputHygiene},
      {"input-torture", "bursts of hostile signals on every input, modulation over whole ranges: no crash, finite again soon", 60, checkInputTorture},
      {"control-fuzz", "every setting and list at its values, bounds and beyond, changed every block and mid-block", 40, checkControlFuzz},
  };
  return checks;
}

}  // namespace validate
