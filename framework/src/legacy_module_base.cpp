/*
 * Builds the record through which a legacy host reaches the module, and supplies the default
 * operations. The host calls the record's two entries, which follow its module pointer to dispatch
 * or processWithEvents; calls the other way go through callHost.
 */
#include <cstring>

#include "framework/module_base.h"

namespace {

// Record entries: both take the record. Closing deletes the module here, after its close.
int HOST_CDECL legacyDispatcherEntry(LegacyModuleRecord* record, int opcode, int index, int value, void* data,
                                     float opt) {
  ModuleBase* module = record->module;
  // Close is split off because the record is a member of the module: after the delete neither may
  // be touched, so the result is a constant.
  if (opcode != ModuleOpcode::close) return module->dispatch(opcode, index, value, data, opt);
  module->dispatch(opcode, index, value, data, opt);
  delete module;
  return 1;
}

void HOST_CDECL legacyProcessEntry(LegacyModuleRecord* record, int startOffset, int sampleCount) {
  record->module->processWithEvents(startOffset, sampleCount);
}

}  // namespace

ModuleBase::ModuleBase(HostCallback callback)
    : hostCallback(callback),
      record(),
      sampleRate(44100.0f),
      blockSize(1024),
      pins(nullptr),
      sampleClock(0),
      processFunction{&ModuleBase::emptyRoutine, 0, 0},
      eventQueue(nullptr) {
  // Must precede the assignments below, which it would otherwise wipe out.
  std::memset(&record, 0, sizeof record);
  record.magic = kModuleMagic;
  record.dispatcher = legacyDispatcherEntry;
  record.module = this;
  record.version = 1;
  record.process = legacyProcessEntry;
}

// Events still queued at this point are freed undelivered, along with the spent nodes kept for
// reuse.
ModuleBase::~ModuleBase() {
  delete[] pins;
  freeEvents(eventQueue);
  freeEvents(spareEvents);
}

void ModuleBase::onPinStatusChange(Pin&) {}
void ModuleBase::open() { createPins(); }
void ModuleBase::close() {}
void ModuleBase::spareHook(int32_t, int32_t) {}
void ModuleBase::setSampleRate(float rate) { sampleRate = rate; }
void ModuleBase::setBlockSize(int size) { blockSize = size; }
float ModuleBase::getSampleRate() { return sampleRate; }
int ModuleBase::getBlockSize() { return blockSize; }
bool ModuleBase::fillModuleProperties(ModuleProperties*) { return false; }
bool ModuleBase::getPinProperties(int, PinProperties&) { return false; }
bool ModuleBase::legacyQuery5(void*) { return false; }
bool ModuleBase::legacyQuery4(void*) { return false; }
void ModuleBase::onForwardedEvent(int, int, int16_t) {}
void ModuleBase::emptyRoutine(int, int) {}

// The host callback's first argument is the address of whichever record the module has; a
// legacy host reads it as this legacy record.
int ModuleBase::callHost(int opcode, int index, int value, void* data, float opt) {
  // Without a callback every request yields 0, so getSampleClock then reads 0.
  if (hostCallback == nullptr) return 0;
  return hostCallback(reinterpret_cast<ModuleRecord*>(&record), opcode, index, value, data, opt);
}

int ModuleBase::getSampleClock() { return callHost(HostOpcode::getSampleClock); }

// A countdown of 100 with blocks of 64 goes to 36, then -28, and that second call requests sleep.
// It then stays at -28, so later calls repeat the request until the caller sets it again; a queued
// event holds the request back.
void ModuleBase::countDownToSleep(int& sleepCountdown, int sampleCount) {
  if (sleepCountdown > 0 && sampleCount > 0) sleepCountdown -= sampleCount;
  if (sleepCountdown <= 0 && eventQueue == nullptr) callHost(HostOpcode::requestSleep);
}
