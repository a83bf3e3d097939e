/*
 * Turns each host opcode into a call on the module and packs the outcome into the int the host
 * gets back: a yes/no answer becomes 1 or 0, and an opcode without a case gives 0.
 */
#include "framework/module_base.h"

namespace {
constexpr int kInterfaceVersion = 1000;
}

// Called by the host through the record's dispatcher entry, one call at a time.
int ModuleBase::dispatch(int opcode, int index, int value, void* data, float opt) {
  switch (opcode) {
    case ModuleOpcode::open: open(); return 0;
    case ModuleOpcode::close:
      close();  // the dispatcher entry deletes the module afterwards
      return 0;
    case ModuleOpcode::setSampleRate: setSampleRate(opt); return 0;
    case ModuleOpcode::setBlockSize: setBlockSize(value); return 0;
    case ModuleOpcode::legacyQuery4: return legacyQuery4(data) ? 1 : 0;
    case ModuleOpcode::legacyQuery5: return legacyQuery5(data) ? 1 : 0;
    case ModuleOpcode::getPinProperties:
      // The record is filled through a reference, so a null pointer has to be turned away before
      // the cast.
      if (data == nullptr) return 0;
      return getPinProperties(index, *static_cast<PinProperties*>(data)) ? 1 : 0;
    case ModuleOpcode::queueEvent:
      if (data != nullptr) queueEvent(*static_cast<const EventRecord*>(data));
      return 0;
    case ModuleOpcode::resyncClock: resyncClock(); return 0;
    case ModuleOpcode::queryModuleProperties:
      if (data == nullptr) return 0;
      return fillModuleProperties(static_cast<ModuleProperties*>(data)) ? 1 : 0;
    // Queued events are delivered only while processing runs, so one still waiting keeps the
    // answer at 0.
    case ModuleOpcode::canSleep: return eventQueue == nullptr ? 1 : 0;
    case ModuleOpcode::getInterfaceVersion: return kInterfaceVersion;
    default: return 0;
  }
}
