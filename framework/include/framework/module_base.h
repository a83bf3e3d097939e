// The base class of every module: the instance record the host drives, the dispatcher, the
// runtime pins and the current process routine.
//
// The framework is compiled for one generation at a time (MODULE_GENERATION, the sdkVersion
// word) with the deliverable's record magic (MODULE_MAGIC). The virtual operations keep the
// generation's slot order. A legacy deliverable (MODULE_LEGACY) gets the legacy ModuleBase
// instead, with its own record, slot order, clock and event queue.
#pragma once

#include <cstdint>

#include "framework/host_interface.h"
#include "framework/pin.h"

#if defined(MODULE_LEGACY)
#include "framework/legacy_module_base.h"
#else

#ifndef MODULE_GENERATION
#error "MODULE_GENERATION must name the framework generation (2080, 2120, 2210 or 2230)"
#endif
#ifndef MODULE_MAGIC
#error "MODULE_MAGIC must give the deliverable's record magic"
#endif

#if MODULE_GENERATION != 2080 && MODULE_GENERATION != 2120 && MODULE_GENERATION != 2210 && \
    MODULE_GENERATION != 2230
#error "unknown framework generation"
#endif

// Generations 2210 and 2230 add opcode 13, the resync index hook, the Word32 storage and the
// SkipRuntime / KeepRuntime pin flags.
#define MODULE_GENERATION_HAS_2210_FEATURES (MODULE_GENERATION >= 2210)

constexpr int kModuleGeneration = MODULE_GENERATION;
constexpr uint32_t kModuleMagic = MODULE_MAGIC;

class ModuleBase {
 public:
  ModuleBase(HostCallback callback, void* hostHandle);
  ModuleBase(const ModuleBase&) = delete;
  ModuleBase& operator=(const ModuleBase&) = delete;

  // Virtual operations, in slot order.
  virtual ~ModuleBase();
  virtual void onPinStatusChange(Pin& pin);
  virtual void handleEvent(EventRecord* event);
  virtual int dispatch(int opcode, int index, int value, void* data, float opt);
  virtual void open();
  virtual void close();
  virtual void spareHook(int32_t wordA, int32_t wordB);
  virtual void setSampleRate(float rate);
  virtual void setBlockSize(int size);
  virtual float getSampleRate();
  virtual int getBlockSize();
  virtual bool getPinProperties(int index, PinProperties& properties);
  virtual bool spareQueryA(void* data);
  virtual bool spareQueryB(void* data);
  virtual void onResyncClock();
#if MODULE_GENERATION_HAS_2210_FEATURES
  virtual void onResyncClockIndex(int index);
#endif
  virtual void onForwardedEvent(int time, int valueA, int16_t valueB);
#if MODULE_GENERATION == 2080
  virtual void onForwardRequest(int index, void* data);
#else
  virtual void onForwardRequest(int value, int index, void* data);
#endif

  // Calls the host callback with this module's record; 0 when there is no callback.
  int callHost(int opcode, int index = 0, int value = 0, void* data = nullptr, float opt = 0.0f);
  int getSampleClock();
  // Whether the host has something wired to the pin; false without a host callback.
  bool isPinConnected(int index) { return callHost(HostOpcode::isPinConnected, index) != 0; }

  // Builds one runtime pin per pin the host holds from the declarations (the default open).
  void createPins();
  // The runtime pin with that index; valid only for hasPin(index).
  Pin& pin(int index) { return pins[index]; }
  bool hasPin(int index) const { return pins != nullptr && index >= 0 && index < pinCount; }
  int runtimePinCount() const { return pins != nullptr ? pinCount : 0; }

  // Installs a process routine; the host hears of it only when it differs from the current one.
  void setProcessFunction(const ProcessFunction& function);
  void setProcessFunction(ProcessEntry entry) { setProcessFunction(ProcessFunction{entry, 0, 0, 0}); }

  // The countdown-to-sleep step of a settling routine: counts the rendered samples off the
  // countdown (never below the point where it is used up, so it cannot wrap) and asks the host
  // to sleep once it is used up.
  void countDownToSleep(int& sleepCountdown, int sampleCount);

  HostCallback hostCallback;
  ModuleRecord record;
  float sampleRate;
  int blockSize;
  Pin* pins;
  ProcessFunction processFunction;

 private:
  int pinCount = 0;
};

// A process routine that renders nothing and writes nothing.
void HOST_CDECL emptyProcess(ModuleBase* module, int startOffset, int sampleCount);
#endif  // MODULE_LEGACY

// Fills a pin declaration from getPinProperties with the fields the pin needs.
inline void declarePin(PinProperties& p, void* variable, int direction, int dataType,
                       const char* name, const char* defaultText = nullptr, const char* listText = nullptr,
                       int flags = 0) {
  p.variable = variable;
  p.direction = direction;
  p.dataType = dataType;
  p.name = name;
  // A pin without a default, choices or flags leaves those fields as the caller handed them over.
  if (defaultText != nullptr) p.defaultText = defaultText;
  if (listText != nullptr) p.listText = listText;
  if (flags != 0) p.flags = flags;
}
