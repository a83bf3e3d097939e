// The half of ModuleBase every generation shares: construction, the default operations, the
// host callback and the countdown to sleep.
#include "framework/module_base.h"

#include <cstring>

ModuleBase::ModuleBase(HostCallback callback, void* hostHandle)
    : hostCallback(callback), record(), sampleRate(44100.0f), blockSize(1024), pins(nullptr) {
  std::memset(&record, 0, sizeof record);
  record.magic = kModuleMagic;
  record.version = 1;
  record.module = this;
  bindRecord(hostHandle);
}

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
void ModuleBase::onForwardedEvent(int, int, int16_t) {}
void ModuleBase::emptyRoutine(int, int) {}

// The callback's first argument is the address of whichever record the module has; a legacy
// host reads it as the legacy record.
int ModuleBase::callHost(int opcode, int index, int value, void* data, float opt) {
  if (hostCallback == nullptr) return 0;
  return hostCallback(reinterpret_cast<ModuleRecord*>(&record), opcode, index, value, data, opt);
}

int ModuleBase::getSampleClock() { return callHost(HostOpcode::getSampleClock); }

void ModuleBase::countDownToSleep(int& sleepCountdown, int sampleCount) {
  if (sleepCountdown > 0 && sampleCount > 0) sleepCountdown -= sampleCount;
  if (sleepCountdown > 0) return;
  if constexpr (kGeneration.sleepWaitsForQueuedEvents) {
    if (eventsQueued()) return;
  }
  callHost(HostOpcode::requestSleep);
}
