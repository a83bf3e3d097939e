// The dispatcher: which opcodes each generation answers, and how (generation.h).
#include "framework/module_entry.h"

namespace {

// The one reply record of opcode 13, rewritten by every call.
ProcessFunctionInfo processFunctionInfo;

// Whether the generation's module objects have the operation in a slot.
constexpr bool hasOperation(const GenerationTraits& generation, ModuleOperation operation) {
  for (int slot = 0; slot < generation.slotCount; ++slot)
    if (generation.slots[slot] == operation) return true;
  return false;
}

// A template over the module class only so that the branches of the opcodes this generation
// does not answer, and the operations only other generations declare, are never instantiated.
template <class Module>
int answer(Module& module, int opcode, int index, int value, void* data, float opt) {
  switch (opcode) {
    case ModuleOpcode::open: module.open(); return 0;
    case ModuleOpcode::close:
      module.close();
      if constexpr (kGeneration.answersLegacyOpcodes) {
        return 0;  // the record's dispatcher entry deletes the module afterwards
      } else {
        delete &module;
        return 1;
      }
    case ModuleOpcode::setSampleRate: module.setSampleRate(opt); return 0;
    case ModuleOpcode::setBlockSize: module.setBlockSize(value); return 0;
    case ModuleOpcode::getPinProperties:
      if (data == nullptr) return 0;
      return module.getPinProperties(index, *static_cast<PinProperties*>(data)) ? 1 : 0;
    case ModuleOpcode::resyncClock:
      module.onResyncClock();
      if constexpr (kGeneration.resyncIndexHook) {
        if (index > 0) module.onResyncClockIndex(index);
      }
      return 0;
    case ModuleOpcode::forwardRequest:
      if constexpr (!hasOperation(kGeneration, ModuleOperation::onForwardRequest)) {
        return 0;
      } else if constexpr (kGeneration.forwardRequestTakesValue) {
        module.onForwardRequest(value, index, data);
        return 0;
      } else {
        module.onForwardRequest(index, data);
        return 0;
      }
    case ModuleOpcode::getProcessFunctionInfo:
      if constexpr (kGeneration.answersProcessFunctionInfo) {
        processFunctionInfo = ProcessFunctionInfo{1, sizeof(ProcessFunction), &module.processFunction, 0};
        return static_cast<int>(reinterpret_cast<intptr_t>(&processFunctionInfo));
      } else {
        return 0;
      }
    default: break;
  }
  if constexpr (kGeneration.answersLegacyOpcodes) {
    switch (opcode) {
      case ModuleOpcode::legacyQuery4: return module.spareQueryB(data) ? 1 : 0;
      case ModuleOpcode::legacyQuery5: return module.spareQueryA(data) ? 1 : 0;
      case ModuleOpcode::queueEvent:
        if (data != nullptr) module.queueEvent(*static_cast<const EventRecord*>(data));
        return 0;
      case ModuleOpcode::queryModuleProperties:
        if (data == nullptr) return 0;
        return module.fillModuleProperties(static_cast<ModuleProperties*>(data)) ? 1 : 0;
      case ModuleOpcode::canSleep: return module.eventsQueued() ? 0 : 1;
      case ModuleOpcode::getInterfaceVersion: return kGeneration.interfaceVersion;
      default: break;
    }
  }
  return 0;
}

}  // namespace

int ModuleBase::dispatch(int opcode, int index, int value, void* data, float opt) {
  return answer(*this, opcode, index, value, data, opt);
}
