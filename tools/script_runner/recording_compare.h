// Compares two recordings of one module script (script_run.h): sample for sample, bit for bit,
// and the statuses and sleep requests of every call.
#pragma once

#include <cstdint>
#include <string>

#include "script_run.h"

namespace modscript {

// Distance in units in the last place between two floats on the line of all floats ordered by
// value, on which -0 and +0 are neighbours one ulp apart. UINT64_MAX when either is not a number
// (and the two differ).
uint64_t ulpDistance(float a, float b);

struct Comparison {
  long long samplesCompared = 0;
  long long samplesDiffering = 0;
  uint64_t largestUlps = 0;     // over the differing samples that are numbers on both sides
  long long nanMismatches = 0;  // differing samples that are not a number on one side or both
  // The first differing sample.
  bool anyDifference = false;
  int pin = -1;
  long long sample = -1;  // index in the pin's buffer
  long long call = -1;    // the script's process call, counted from 0
  float first = 0.0f, second = 0.0f;
  // The first difference in behaviour (a call made in one run only, a status, a sleep
  // request), after which the recordings cannot be lined up: empty when there is none.
  std::string behaviour;
  long long behaviourCall = -1;

  bool identical() const { return samplesDiffering == 0 && behaviour.empty(); }
};

Comparison compareRecordings(const Recording& a, const Recording& b);

}  // namespace modscript
