// What the probe module and the tests agree on: the probe reports what happens inside it
// through host callbacks with opcodes the real host does not use, and answers queries through
// dispatcher opcodes no generation uses.
#pragma once

#include <cstdint>

namespace probe {

// Callbacks the probe makes (opcode, index, value, data).
enum HostReport : int {
  askLayout = 1000,       // from the constructor; the answer picks a Layout
  pinAsked = 1001,        // getPinProperties(index)
  statusSeen = 1002,      // onPinStatusChange: index = pin, value = its status during the call
  methodCalled = 1003,    // the member function named by a methodCall event ran
  resynced = 1004,        // onResyncClock
  resyncedIndex = 1005,   // onResyncClockIndex(index)
  forwardRequest = 1006,  // onForwardRequest: index, value, data
  forwardedEvent = 1007,  // onForwardedEvent: index = valueA, value = valueB, data = time
};

// Dispatcher queries the probe answers.
enum Query : int {
  describePin = 100,        // index: runtime pin; data: PinSnapshot; returns 1 if the pin exists
  runtimePinCount = 101,    // returns the number of runtime pins
  installRoutine = 102,     // value: Routine; index: word 1 of the descriptor
  methodEntry = 103,        // returns the entry address of the probe's parameterless method
  sleepCountdown = 104,     // returns the countdown
  setSleepCountdown = 105,  // value: the new countdown
  sampleRate = 106,         // returns getSampleRate() * 1000, rounded
  blockSize = 107,          // returns getBlockSize()
};

// Process routines the probe can install.
enum Routine : int {
  emptyRoutine = 0,
  writeOnes = 1,  // writes 1.0 into its output block
  writeTwos = 2,  // writes 2.0 into its output block
  countdown = 3,  // writes 3.0 and counts down to sleep
};

// Pin declaration sets; the host picks one when it answers askLayout.
enum Layout : int {
  sixPlain = 0,        // audio in, audio out, float, list, bool, word (all bound)
  duplicateAudio = 1,  // four pins, the last an unbound audio pin that repeats
  noDuplicate = 2,     // the same four pins without the repeat
  skipMiddle = 3,      // three pins, the middle one without a runtime pin
  skipKeepMiddle = 4,  // the same, with the runtime pin kept
  unboundTypes = 5,    // unbound list, bool, float, word, audio and an unknown type 7
  noPins = 6,
  duplicateSkipped = 7,  // the four pins, the last one repeating but without a runtime pin
};

// A runtime pin as the probe sees it.
struct PinSnapshot {
  void* value;
  void* module;
  int32_t index;
  int32_t status;
  int32_t dataType;
  uint32_t storage;
  int32_t boundToModule;  // 1 when value points into the module object
};

}  // namespace probe
