// The legacy event queue: timed events queued by the host and delivered by processWithEvents at
// their sample positions, measured on the module's own sample clock.
#include <algorithm>
#include <cstring>
#include <new>

#include "framework/module_base.h"

namespace {

// Pins of this data type hand their values on to the host instead of storing them.
constexpr int kHostForwardedType = 1;

// Sample clocks wrap around like the host's 32-bit counter.
int32_t advanceClock(int32_t clock, int samples) {
  return static_cast<int32_t>(static_cast<uint32_t>(clock) + static_cast<uint32_t>(samples));
}

// How many samples clock b lies after clock a (negative: before). Clocks are compared only
// through this difference, so that the order of events stays right across the wrap.
int32_t samplesBetween(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a));
}

}  // namespace

void ModuleBase::queueEvent(const EventRecord& event) {
  QueuedEvent* node = spareEvents;
  if (node != nullptr) {
    spareEvents = node->next;
  } else {
    node = new (std::nothrow) QueuedEvent;
    if (node == nullptr) return;
  }
  node->event = event;
  QueuedEvent** link = &eventQueue;
  while (*link != nullptr && samplesBetween((*link)->event.time, event.time) >= 0) link = &(*link)->next;
  node->next = *link;
  *link = node;
}

void ModuleBase::processWithEvents(int startOffset, int sampleCount) {
  if (sampleCount < 0) sampleCount = 0;  // a negative count renders nothing
  const int32_t end = advanceClock(sampleClock, sampleCount);
  int remaining = sampleCount;
  int position = startOffset;
  while (eventQueue != nullptr) {
    QueuedEvent* due = eventQueue;
    const int32_t time = due->event.time;
    int samples = remaining;
    if (samplesBetween(end, time) < 0) samples = std::max(samplesBetween(sampleClock, time), int32_t{0});
    if (samples > 0) {
      runRoutine(position, samples);
      remaining -= samples;
      sampleClock = advanceClock(sampleClock, samples);
      if (remaining == 0) return;  // the event falls due in a later call
      position += samples;
    }
    eventQueue = due->next;
    handleEvent(&due->event);
    due->next = spareEvents;
    spareEvents = due;
  }
  runRoutine(position, remaining);
  sampleClock = end;
}

void ModuleBase::runRoutine(int startOffset, int sampleCount) {
  (this->*processFunction.routine)(startOffset, sampleCount);
}

void ModuleBase::onResyncClock() {
  sampleClock = getSampleClock();
  for (QueuedEvent* e = eventQueue; e != nullptr; e = e->next)
    if (samplesBetween(sampleClock, e->event.time) < 0) e->event.time = sampleClock;
}

void ModuleBase::freeEvents(QueuedEvent* list) {
  while (list != nullptr) {
    QueuedEvent* next = list->next;
    delete list;
    list = next;
  }
}

void Pin::updateValue(int newStatus, int32_t newValue) {
  status = newStatus;
  switch (dataType) {
    case PinDataType::Enum:
      if (value != nullptr) *static_cast<int16_t*>(value) = static_cast<int16_t>(newValue & 0xFFFF);
      break;
    case kHostForwardedType: module->callHost(HostOpcode::forwardPinValue, index, newValue); break;
    case PinDataType::Bool:
      if (value != nullptr) *static_cast<uint8_t*>(value) = newValue != 0 ? 1 : 0;
      break;
    case PinDataType::Float:
      if (value != nullptr) std::memcpy(value, &newValue, sizeof newValue);  // bit for bit
      break;
    default: break;
  }
  module->onPinStatusChange(*this);
  if (newStatus == PinStatus::Changed) status = PinStatus::Static;
}
