#include "framework/module_base.h"

#include <cstring>

void HOST_CDECL emptyProcess(ModuleBase*, int, int) {}

namespace {

// Record entries: the dispatcher takes the record, the event entry the module.
int HOST_CDECL dispatcherEntry(ModuleRecord* record, int opcode, int index, int value, void* data,
                               float opt) {
  return record->module->dispatch(opcode, index, value, data, opt);
}

void HOST_CDECL eventEntry(ModuleBase* module, EventRecord* event) { module->handleEvent(event); }

}  // namespace

ModuleBase::ModuleBase(HostCallback callback, void* hostHandle)
    : hostCallback(callback),
      record(),
      sampleRate(44100.0f),
      blockSize(1024),
      pins(nullptr),
      processFunction{emptyProcess, 0, 0, 0} {
  std::memset(&record, 0, sizeof record);
  record.magic = kModuleMagic;
  record.version = 1;
  record.hostHandle = hostHandle;
  record.module = this;
  record.dispatcher = dispatcherEntry;
  record.process = processFunction.entry;
  record.event = eventEntry;
}

ModuleBase::~ModuleBase() { delete[] pins; }

void ModuleBase::onPinStatusChange(Pin&) {}
void ModuleBase::open() { createPins(); }
void ModuleBase::close() {}
void ModuleBase::spareHook(int32_t, int32_t) {}
void ModuleBase::setSampleRate(float rate) { sampleRate = rate; }
void ModuleBase::setBlockSize(int size) { blockSize = size; }
float ModuleBase::getSampleRate() { return sampleRate; }
int ModuleBase::getBlockSize() { return blockSize; }
bool ModuleBase::getPinProperties(int, PinProperties&) { return false; }
bool ModuleBase::spareQueryA(void*) { return false; }
bool ModuleBase::spareQueryB(void*) { return false; }
void ModuleBase::onResyncClock() {}
#if MODULE_GENERATION_HAS_2210_FEATURES
void ModuleBase::onResyncClockIndex(int) {}
#endif
void ModuleBase::onForwardedEvent(int, int, int16_t) {}
#if MODULE_GENERATION == 2080
void ModuleBase::onForwardRequest(int, void*) {}
#else
void ModuleBase::onForwardRequest(int, int, void*) {}
#endif

int ModuleBase::callHost(int opcode, int index, int value, void* data, float opt) {
  if (hostCallback == nullptr) return 0;
  return hostCallback(&record, opcode, index, value, data, opt);
}

int ModuleBase::getSampleClock() { return callHost(HostOpcode::getSampleClock); }

void ModuleBase::setProcessFunction(const ProcessFunction& function) {
  const ProcessFunction& current = processFunction;
  bool same = function.entry == current.entry &&
              (function.entry == nullptr ||
               (function.word1 == current.word1 && function.word2 == current.word2 &&
                function.word3 == current.word3));
  if (same) return;
  processFunction = function;
  record.process = function.entry;  // the record is current before the host hears of it
  callHost(HostOpcode::processFunctionChanged);
}

void ModuleBase::countDownToSleep(int& sleepCountdown, int sampleCount) {
  if (sleepCountdown > 0 && sampleCount > 0) sleepCountdown -= sampleCount;
  if (sleepCountdown <= 0) callHost(HostOpcode::requestSleep);
}
