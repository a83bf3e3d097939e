// The two entry points every deliverable exports, under their undecorated cdecl names.
#include "framework/module_entry.h"

#if defined(_WIN32)
#define MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// Called by the host to read the descriptor; the host owns the record.
MODULE_EXPORT int HOST_CDECL getModuleProperties(int moduleIndex, ModuleProperties* properties) {
  if (properties == nullptr) return 0;
  if (kModuleEntry.describe != nullptr) return kModuleEntry.describe(moduleIndex, properties);
  return writeModuleProperties(moduleIndex, properties, kModuleEntry.texts);
}

// Called by the host once per instance; null refuses.
MODULE_EXPORT ModuleRecord* HOST_CDECL makeModule(int moduleIndex, int recordKind, HostCallback hostCallback,
                                                  void* hostHandle) {
  if (moduleIndex != 0 || recordKind != 1) return nullptr;
  ModuleBase* module = kModuleEntry.construct(hostCallback, hostHandle);
  return module != nullptr ? &module->record : nullptr;
}
