// What ModuleBase is in the legacy variant created through main: the 108-byte record whose two
// entries take the record, a process entry that never changes, and the module's own clock.
#include "framework/module_entry.h"

namespace {

// Record entries: both take the record. Closing deletes the module here, after its close.
int HOST_CDECL legacyDispatcherEntry(LegacyModuleRecord* record, int opcode, int index, int value, void* data,
                                     float opt) {
  ModuleBase* module = record->module;
  if (opcode != ModuleOpcode::close) return module->dispatch(opcode, index, value, data, opt);
  module->dispatch(opcode, index, value, data, opt);
  delete module;
  return 1;
}

void HOST_CDECL legacyProcessEntry(LegacyModuleRecord* record, int startOffset, int sampleCount) {
  record->module->processWithEvents(startOffset, sampleCount);
}

}  // namespace

void ModuleBase::bindRecord(void*) {
  sampleClock = 0;
  processFunction = LegacyProcessFunction{&ModuleBase::emptyRoutine, 0, 0};
  eventQueue = nullptr;
  record.dispatcher = legacyDispatcherEntry;
  record.process = legacyProcessEntry;
}

ModuleBase::~ModuleBase() {
  delete[] pins;
  freeEvents(eventQueue);
  freeEvents(spareEvents);
}

bool ModuleBase::fillModuleProperties(ModuleProperties* properties) {
  writeModuleTexts(properties, kModuleEntry.texts);
  return true;
}

int ModuleBase::renderClock() { return sampleClock; }
void ModuleBase::startOwnClock() { sampleClock = getSampleClock(); }
bool ModuleBase::eventsQueued() const { return eventQueue != nullptr; }
