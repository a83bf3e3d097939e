// The legacy probe module driven through the host, and a readable trace of what it reports.
#pragma once

#include <string>
#include <vector>

#include "legacy/legacy_probe_protocol.h"
#include "support/module_fixture.h"

namespace testing_support {

inline std::string legacyProbePath() { return testBuildPath("legacy_probe"); }

struct LegacyProbe : LoadedInstance {
  int clock() { return instance->dispatch(legacy_probe::clock); }
  std::vector<int> queuedTimes() {
    int32_t times[legacy_probe::kMaxQueued] = {};
    const int count = instance->dispatch(legacy_probe::queuedTimes, 0, 0, times);
    return std::vector<int>(times, times + count);
  }
  int value(int pin) { return instance->dispatch(legacy_probe::pinValue, pin); }
  int status(int pin) { return instance->dispatch(legacy_probe::pinStatus, pin); }
  void queuePinStatus(int time, int pin, int status, int newValue = 0) {
    instance->sendEvent(EventRecord{time, EventType::pinStatus, status, newValue, pin});
  }

  // What the probe reported since the log was last cleared, one line per report:
  // "run 16+48 @1016" for a routine call, "pin 2 -> 1 @1016" for a status change.
  std::vector<std::string> trace() const {
    std::vector<std::string> lines;
    for (const host::CallbackCall& c : instance->calls()) {
      const std::string at = " @" + std::to_string(c.data);
      if (c.opcode == legacy_probe::routineRan)
        lines.push_back("run " + std::to_string(c.index) + "+" + std::to_string(c.value) + at);
      else if (c.opcode == legacy_probe::statusSeen)
        lines.push_back("pin " + std::to_string(c.index) + " -> " + std::to_string(c.value) + at);
      else if (c.opcode == legacy_probe::forwardedEvent)
        lines.push_back("forwarded " + std::to_string(c.index) + "," + std::to_string(c.value) + at);
    }
    return lines;
  }
};

// Creates the probe and opens it with the host's clock at hostClock, which becomes the
// module's own clock.
inline LegacyProbe openLegacyProbe(int hostClock = 1000, host::HostSettings settings = {},
                                   int blockSize = 64) {
  LegacyProbe p;
  static_cast<LoadedInstance&>(p) = loadInstance(legacyProbePath(), std::move(settings));
  if (!p.instance) return p;
  p->setBlockSize(blockSize);
  p->setSampleClock(hostClock);
  p->open();
  p->clearLog();
  return p;
}

}  // namespace testing_support
