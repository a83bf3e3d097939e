// The base class of every module: the instance record the host drives, the dispatcher, the
// runtime pins and the current process routine.
//
// The framework is compiled for one generation at a time, with the deliverable's record magic
// (MODULE_MAGIC): MODULE_GENERATION names the sdkVersion, or MODULE_LEGACY the legacy variant
// created through main. kGeneration is that generation's row of the table in generation.h, and
// the framework's code branches on it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "framework/generation.h"
#include "framework/host_interface.h"
#include "framework/legacy_types.h"
#include "framework/pin.h"

#ifndef MODULE_MAGIC
#error "MODULE_MAGIC must give the deliverable's record magic"
#endif

#if defined(MODULE_LEGACY)
constexpr GenerationTraits kGeneration = generations::kLegacy;
#elif defined(MODULE_GENERATION)
constexpr GenerationTraits kGeneration = generationOf(MODULE_GENERATION);
static_assert(kGeneration.sdkVersion == MODULE_GENERATION, "unknown framework generation");
#else
#error "MODULE_GENERATION must name the generation (2080, 2120, 2210 or 2230), or MODULE_LEGACY be set"
#endif

constexpr uint32_t kModuleMagic = MODULE_MAGIC;

// The instance record of the generation and the descriptor of its current process routine.
using InstanceRecord = std::conditional_t<kGeneration.legacy, LegacyModuleRecord, ModuleRecord>;
using RoutineDescriptor = std::conditional_t<kGeneration.legacy, LegacyProcessFunction, ProcessFunction>;

// The host's process entry for a member routine `void Module::routine(int startOffset,
// int sampleCount)`: one cdecl function per routine. Each is a distinct function whose address
// is taken, so no two of them share an address even where their code is alike (the compiler
// folds such functions only into distinct thunks), and a routine switch always tells the host.
template <auto Routine>
void HOST_CDECL processEntry(ModuleBase* module, int startOffset, int sampleCount);

// Contract: constructed by the deliverable's factory (module_entry.h) with the host's callback;
// the host then drives it only through the record. Every object has the layout the host and
// the modules rely on: the vtable pointer, then hostCallback, record, sampleRate, blockSize,
// pins, (legacy: sampleClock), processFunction, (legacy: eventQueue), then the private members.
class ModuleBase {
 public:
  // The legacy record has no host handle: a legacy module is given null.
  ModuleBase(HostCallback callback, void* hostHandle);
  ModuleBase(const ModuleBase&) = delete;
  ModuleBase& operator=(const ModuleBase&) = delete;

  // Virtual operations, in kGeneration's slot order (tests/framework checks the two agree). A
  // virtual that one generation has and another has not changes the vtable itself, and the
  // legacy members change the layout, so these declarations and the members below are where the
  // generation is a preprocessor choice; everything else branches on kGeneration.
#if defined(MODULE_LEGACY)
  virtual void onPinStatusChange(Pin& pin);
  virtual ~ModuleBase();
  // Called by the host through the record's process entry: no allocation, no locks. Renders
  // sampleCount samples from startOffset with the current routine, splitting the call at each
  // queued event that falls inside it and delivering the event there.
  virtual void processWithEvents(int startOffset, int sampleCount);
#else
  virtual ~ModuleBase();
  virtual void onPinStatusChange(Pin& pin);
  // Called by the host through the record's event entry (modern), by processWithEvents (legacy).
  virtual void handleEvent(EventRecord* event);
#endif
  // Called by the host through the record's dispatcher entry, one call at a time.
  virtual int dispatch(int opcode, int index, int value, void* data, float opt);
  virtual void open();
  virtual void close();
  virtual void spareHook(int32_t wordA, int32_t wordB);
  virtual void setSampleRate(float rate);
  virtual void setBlockSize(int size);
  virtual float getSampleRate();
  virtual int getBlockSize();
#if defined(MODULE_LEGACY)
  virtual void handleEvent(EventRecord* event);
  // Fills the descriptor's texts for opcode 9; by default from the deliverable's ModuleEntry.
  virtual bool fillModuleProperties(ModuleProperties* properties);
#endif
  virtual bool getPinProperties(int index, PinProperties& properties);
  // Legacy: answer opcodes 5 and 4; otherwise never called.
  virtual bool spareQueryA(void* data);
  virtual bool spareQueryB(void* data);
  // Opcode 8. Legacy: takes the host's sample clock, and queued events now in the past fall
  // due at once; otherwise a hook that does nothing.
  virtual void onResyncClock();
#if MODULE_GENERATION >= 2210
  virtual void onResyncClockIndex(int) {}
#endif
  virtual void onForwardedEvent(int time, int valueA, int16_t valueB);
#if MODULE_GENERATION == 2080
  virtual void onForwardRequest(int, void*) {}
#elif !defined(MODULE_LEGACY)
  virtual void onForwardRequest(int, int, void*) {}
#endif

  // Calls the host callback with this module's record; 0 when there is no callback.
  int callHost(int opcode, int index = 0, int value = 0, void* data = nullptr, float opt = 0.0f);
  int getSampleClock();
  // The clock of the sample being rendered or the event being delivered: in the legacy variant
  // the module's own clock, which processWithEvents moves through each call; otherwise the
  // host's sample clock.
  int renderClock();
  // Whether the host has something wired to the pin; false without a host callback.
  bool isPinConnected(int index) { return callHost(HostOpcode::isPinConnected, index) != 0; }

  // Builds one runtime pin per pin the host holds from the declarations (the default open);
  // in the legacy variant it also starts the module's clock from the host's.
  void createPins();
  // The runtime pin with that index; valid only for hasPin(index).
  Pin& pin(int index) { return pins[index]; }
  bool hasPin(int index) const { return pins != nullptr && index >= 0 && index < pinCount; }
  int runtimePinCount() const { return pins != nullptr ? pinCount : 0; }

  // Makes the member function Routine of the module its process routine. Modern: through
  // setProcessFunction, so the host hears of it when it differs from the current one. Legacy:
  // from the next rendered sample on, and the host is not told (its process entry never changes).
  template <auto Routine>
  void setProcessRoutine() {
    if constexpr (kGeneration.legacy)
      processFunction = LegacyProcessFunction{static_cast<LegacyRoutine>(Routine), 0, 0};
    else
      setProcessFunction(processEntry<Routine>);
  }

  // Modern only: installs a process routine; the host hears of it only when it differs from
  // the current one.
  void setProcessFunction(const ProcessFunction& function);
  void setProcessFunction(ProcessEntry entry) { setProcessFunction(ProcessFunction{entry, 0, 0, 0}); }

  // The countdown-to-sleep step of a settling routine: counts the rendered samples off the
  // countdown (never below the point where it is used up, so it cannot wrap) and, once it is
  // used up, asks the host to sleep (in the legacy variant, unless an event still waits).
  void countDownToSleep(int& sleepCountdown, int sampleCount);

  // The routine installed at construction: renders nothing, writes nothing.
  void emptyRoutine(int startOffset, int sampleCount);

  // Legacy only, the event queue: copies the event into the queue after every event due at the
  // same time or earlier; the event is dropped when no memory is left for it.
  void queueEvent(const EventRecord& event);
  bool eventsQueued() const;

  HostCallback hostCallback;
  InstanceRecord record;
  float sampleRate;
  int blockSize;
  Pin* pins;
#if defined(MODULE_LEGACY)
  int32_t sampleClock;
  LegacyProcessFunction processFunction;
  QueuedEvent* eventQueue;

 private:
  void runRoutine(int startOffset, int sampleCount);
  static void freeEvents(QueuedEvent* list);

  QueuedEvent* spareEvents = nullptr;  // delivered events, reused so that rendering never frees
#else
  ProcessFunction processFunction;

 private:
#endif
  // The generation's record entries and first routine, from the constructor.
  void bindRecord(void* hostHandle);
  // Legacy only: the module's clock starts from the host's, from createPins.
  void startOwnClock();

  int pinCount = 0;
};

template <class Member>
struct RoutineOwner;
template <class Module>
struct RoutineOwner<void (Module::*)(int, int)> {
  using type = Module;
};

template <auto Routine>
void HOST_CDECL processEntry(ModuleBase* module, int startOffset, int sampleCount) {
  using Module = typename RoutineOwner<decltype(Routine)>::type;
  (static_cast<Module*>(module)->*Routine)(startOffset, sampleCount);
}

// Whether every buffer a process routine needs is bound: until the host has written the
// bindings a routine renders nothing from them.
template <class... Buffers>
bool allBound(const Buffers*... buffers) {
  return ((buffers != nullptr) && ...);
}

// Fills a pin declaration from getPinProperties with the fields the pin needs.
inline void declarePin(PinProperties& p, void* variable, int direction, int dataType, const char* name,
                       const char* defaultText = nullptr, const char* listText = nullptr, int flags = 0) {
  p.variable = variable;
  p.direction = direction;
  p.dataType = dataType;
  p.name = name;
  // A pin without a default, choices or flags leaves those fields as the caller handed them over.
  if (defaultText != nullptr) p.defaultText = defaultText;
  if (listText != nullptr) p.listText = listText;
  if (flags != 0) p.flags = flags;
}
