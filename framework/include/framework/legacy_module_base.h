// The legacy form of ModuleBase, for a deliverable created through the single export main.
// Included by module_base.h when MODULE_LEGACY is set; a deliverable is built either on this
// form or on the modern one, never both.
//
// The differences from the modern form: a 108-byte record whose two entries take the record;
// a process entry that never changes, which delivers queued timed events at their exact sample
// positions (processWithEvents) around the module's current routine; the module's own sample
// clock; and the legacy slot order of the virtual operations. Pins follow the generation-2080
// rules.
#pragma once

#include <cstdint>

#include "framework/host_interface.h"
#include "framework/pin.h"

#ifndef MODULE_MAGIC
#error "MODULE_MAGIC must give the deliverable's record magic"
#endif

// Every declaration gets a runtime pin (SkipRuntime is not honoured) and Word32 gets no storage.
#define MODULE_GENERATION_HAS_2210_FEATURES 0

constexpr uint32_t kModuleMagic = MODULE_MAGIC;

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

class ModuleBase {
 public:
  explicit ModuleBase(HostCallback callback);
  ModuleBase(const ModuleBase&) = delete;
  ModuleBase& operator=(const ModuleBase&) = delete;

  // Virtual operations, in the legacy slot order.
  virtual void onPinStatusChange(Pin& pin);
  virtual ~ModuleBase();
  // Renders sampleCount samples from startOffset with the current routine, splitting the call
  // at each queued event that falls inside it and delivering the event there.
  virtual void processWithEvents(int startOffset, int sampleCount);
  virtual int dispatch(int opcode, int index, int value, void* data, float opt);
  virtual void open();
  virtual void close();
  virtual void spareHook(int32_t wordA, int32_t wordB);
  virtual void setSampleRate(float rate);
  virtual void setBlockSize(int size);
  virtual float getSampleRate();
  virtual int getBlockSize();
  virtual void handleEvent(EventRecord* event);
  virtual bool fillModuleProperties(ModuleProperties* properties);
  virtual bool getPinProperties(int index, PinProperties& properties);
  virtual bool legacyQuery5(void* data);
  virtual bool legacyQuery4(void* data);
  // Takes the host's sample clock; queued events that are now in the past fall due at once.
  virtual void resyncClock();
  virtual void onForwardedEvent(int time, int valueA, int16_t valueB);

  // Calls the host callback with this module's record; 0 when there is no callback.
  int callHost(int opcode, int index = 0, int value = 0, void* data = nullptr, float opt = 0.0f);
  int getSampleClock();
  bool isPinConnected(int index) { return callHost(HostOpcode::isPinConnected, index) != 0; }

  // Builds one runtime pin per pin the host holds (the default open); starts the module's
  // clock from the host's.
  void createPins();
  Pin& pin(int index) { return pins[index]; }
  bool hasPin(int index) const { return pins != nullptr && index >= 0 && index < pinCount; }
  int runtimePinCount() const { return pins != nullptr ? pinCount : 0; }

  // Makes a member function of the module its process routine from the next rendered sample
  // on. The host is not told: it keeps calling the same process entry.
  template <class Module>
  void setProcessRoutine(void (Module::*routine)(int startOffset, int sampleCount)) {
    processFunction = LegacyProcessFunction{static_cast<LegacyRoutine>(routine), 0, 0};
  }

  // Copies the event into the queue after every event due at the same time or earlier; the
  // event is dropped when no memory is left for it.
  void queueEvent(const EventRecord& event);
  bool eventsQueued() const { return eventQueue != nullptr; }

  // The countdown-to-sleep step of a settling routine: counts the rendered samples off the
  // countdown (never below the point where it is used up) and, once it is used up, asks the
  // host to sleep unless an event is still waiting to be delivered.
  void countDownToSleep(int& sleepCountdown, int sampleCount);

  // The routine installed at construction: renders nothing, writes nothing.
  void emptyRoutine(int startOffset, int sampleCount);

  HostCallback hostCallback;
  LegacyModuleRecord record;
  float sampleRate;
  int blockSize;
  Pin* pins;
  int32_t sampleClock;
  LegacyProcessFunction processFunction;
  QueuedEvent* eventQueue;

 private:
  void runRoutine(int startOffset, int sampleCount);
  static void freeEvents(QueuedEvent* list);

  QueuedEvent* spareEvents = nullptr;  // delivered events, reused so that rendering never frees
  int pinCount = 0;
};

static_assert(sizeof(LegacyRoutine) == 8, "a member-function pointer is an entry and a byte offset");
static_assert(sizeof(LegacyProcessFunction) == 16, "LegacyProcessFunction layout");
static_assert(sizeof(QueuedEvent) == 24, "a queued event is the host's record and a link");
