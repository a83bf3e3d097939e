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
  return describeModule(moduleIndex, properties);
}

// Called by the host once per instance; null refuses.
MODULE_EXPORT ModuleRecord* HOST_CDECL makeModule(int moduleIndex, int recordKind,
                                                  HostCallback hostCallback, void* hostHandle) {
  if (moduleIndex != 0 || recordKind != 1) return nullptr;
  ModuleBase* module = constructModule(hostCallback, hostHandle);
  return module != nullptr ? &module->record : nullptr;
}

int writeModuleProperties(int moduleIndex, ModuleProperties* properties, const ModuleTexts& texts) {
  properties->sdkVersion = kModuleGeneration;
  if (moduleIndex != 0) return 0;
  properties->name = texts.name;
  properties->id = texts.id;
  properties->about = texts.about;
  return 1;
}
