/*
 * Builds a module's line from the counters and states held by its instance, and takes the output
 * statuses from the chain, by stage and pin index. Nothing is recorded here: the text says "at the
 * end" because render() asks for it after its last block.
 */
#include "render_details.h"

#include "module_text.h"

namespace modhost {

namespace {

std::string statusName(int status) {
  switch (status) {
    case PinStatus::Static: return "Static";
    case PinStatus::Changed: return "Changed";
    case PinStatus::Streaming: return "Streaming";
    // Stands for an output that has not reported yet; other unknown codes are shown as numbers.
    case -1: return "none";
    default: return "code " + std::to_string(status);
  }
}

std::string plural(int count, const std::string& what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

}  // namespace

std::string moduleDetails(Chain& chain, int stage, const std::string& libraryPath) {
  host::ModuleInstance& instance = chain.module(stage);
  std::string line =
      "  " + chain.name(stage) + ": " +
      (instance.isLegacy() ? std::string("legacy")
                           : "generation " + std::to_string(instance.properties().sdkVersion)) +
      ", " + libraryPath + "; " + std::to_string(instance.blocksRendered()) + " blocks rendered, " +
      std::to_string(instance.blocksSlept()) + " slept, " +
      plural(instance.sleepRequests(), "sleep request") + "; " + (instance.sleeping() ? "asleep" : "awake") +
      " at the end; outputs last reported:";
  // Serves twice: it picks the separator, and if still true after the loop it shows that the
  // module has no output pin.
  bool first = true;
  for (int j = 0; j < instance.pinCount(); ++j) {
    const PinProperties& p = instance.pin(j).properties;
    if (p.direction != PinDirection::Output) continue;
    line += std::string(first ? " " : ", ") + displayText(p.name) + " " +
            statusName(chain.reportedStatus(stage, j));
    first = false;
  }
  if (first) line += " (no outputs)";
  return line;
}

}  // namespace modhost
