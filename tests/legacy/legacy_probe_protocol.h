// What the legacy probe module and the tests agree on: the probe reports what happens inside
// it through host callbacks with opcodes the real host does not use, and answers queries
// through dispatcher opcodes the legacy dispatcher does not use.
#pragma once

#include <cstdint>

namespace legacy_probe {

// Callbacks the probe makes (opcode, index, value, data).
enum HostReport : int {
  routineRan = 1100,      // index = start offset, value = sample count, data = the module's clock
  statusSeen = 1101,      // onPinStatusChange: index = pin, value = its status, data = the module's clock
  forwardedEvent = 1102,  // onForwardedEvent: index = valueA, value = valueB, data = time
};

// Dispatcher queries the probe answers.
enum Query : int {
  clock = 100,           // returns the module's sample clock
  queuedTimes = 101,     // data: int32_t[kMaxQueued]; fills the queued events' times, returns their count
  pinValue = 102,        // index: runtime pin; returns the value as an event carries it, or -1 without one
  pinStatus = 103,       // index: runtime pin; returns its status, or -1 when it does not exist
  runtimePins = 104,     // returns the number of runtime pins
  startCountdown = 105,  // value: the countdown; installs the counting-down routine
  pinBuffer = 106,       // index: runtime pin; returns the buffer address its value holds
  sampleRate = 107,      // returns getSampleRate() * 1000, rounded
  blockSize = 108,       // returns getBlockSize()
  refuseMemory = 109,    // value 1: every allocation in the library fails from now on; 0: they succeed again
};

constexpr int kMaxQueued = 16;

// The probe's pins, one of each kind the legacy rules treat differently.
enum Pins : int {
  kIn,         // audio input, bound
  kOut,        // audio output, bound; the routines write 1.0 into it
  kLevel,      // Float, bound
  kChoice,     // Enum, bound
  kToggle,     // Bool, bound
  kLoose,      // Float, unbound: the value lives in the runtime pin
  kWord,       // Word32, unbound: no storage in the legacy rules
  kForwarded,  // data type 1, unbound: values go to the host
  kSkipped,    // Float with SkipRuntime, which the legacy rules ignore
  kExtra,      // unbound audio input that repeats for further host pins
  kDeclared,
};

constexpr int kHostForwardedType = 1;

}  // namespace legacy_probe
