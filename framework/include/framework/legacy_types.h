// The legacy variant's own descriptors: its process routine and its queued events. Module
// objects of the other generations never hold them.
#pragma once

#include <cstdint>

#include "framework/host_interface.h"

class ModuleBase;

// A legacy process routine: a member function of the module taking (startOffset, sampleCount).
// Held as a C++ member-function pointer, whose two words are the routine's entry and the byte
// offset added to the module address before the call.
using LegacyRoutine = void (ModuleBase::*)(int startOffset, int sampleCount);

// Descriptor of the current legacy process routine.
struct LegacyProcessFunction {
  LegacyRoutine routine;
  int32_t word2;
  int32_t word3;
};

// A copy of a host event waiting in the queue for its sample.
struct QueuedEvent {
  EventRecord event;
  QueuedEvent* next;
};

static_assert(sizeof(LegacyRoutine) == 8, "a member-function pointer is an entry and a byte offset");
static_assert(sizeof(LegacyProcessFunction) == 16, "LegacyProcessFunction layout");
static_assert(sizeof(QueuedEvent) == 24, "a queued event is the host's record and a link");
