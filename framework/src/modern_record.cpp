// What ModuleBase is in the generations created through makeModule: the 48-byte record with
// its three entries, a process entry that changes with the routine, and the host's clock.
#include "framework/module_base.h"

namespace {

// Record entries: the dispatcher takes the record, the event entry the module.
int HOST_CDECL dispatcherEntry(ModuleRecord* record, int opcode, int index, int value, void* data,
                               float opt) {
  return record->module->dispatch(opcode, index, value, data, opt);
}

void HOST_CDECL eventEntry(ModuleBase* module, EventRecord* event) { module->handleEvent(event); }

}  // namespace

void ModuleBase::bindRecord(void* hostHandle) {
  processFunction = ProcessFunction{processEntry<&ModuleBase::emptyRoutine>, 0, 0, 0};
  record.hostHandle = hostHandle;
  record.dispatcher = dispatcherEntry;
  record.process = processFunction.entry;
  record.event = eventEntry;
}

ModuleBase::~ModuleBase() { delete[] pins; }

void ModuleBase::onResyncClock() {}

int ModuleBase::renderClock() { return getSampleClock(); }

void ModuleBase::setProcessFunction(const ProcessFunction& function) {
  const ProcessFunction& current = processFunction;
  bool same =
      function.entry == current.entry &&
      (function.entry == nullptr || (function.word1 == current.word1 && function.word2 == current.word2 &&
                                     function.word3 == current.word3));
  if (same) return;
  processFunction = function;
  record.process = function.entry;  // the record is current before the host hears of it
  callHost(HostOpcode::processFunctionChanged);
}
