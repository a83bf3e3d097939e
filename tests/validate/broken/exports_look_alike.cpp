// The gain module with one fault: beside its entry points it exports "MakeModule", a case
// variant of makeModule that a host could take for the entry point.
#include "gain_module.h"

const ModuleEntry kModuleEntry = moduleEntry<GainModule>(kGainTexts);

extern "C" __attribute__((visibility("default"))) ModuleRecord* HOST_CDECL
MakeModule(int moduleIndex, int recordKind, HostCallback hostCallback, void* hostHandle) {
  if (moduleIndex != 0 || recordKind != 1) return nullptr;
  ModuleBase* module = kModuleEntry.construct(hostCallback, hostHandle);
  return module != nullptr ? &module->record : nullptr;
}
