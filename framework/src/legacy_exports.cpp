// The one entry point of a legacy deliverable, exported under the undecorated name "main".
// The C++ function cannot itself be called main, so it takes that name at link time: through
// legacy_exports.def for a DLL, through its symbol name for a shared object.
#include "framework/module_entry.h"

#if defined(_WIN32)
extern "C" LegacyModuleRecord* HOST_CDECL legacyMain(HostCallback hostCallback);
#else
extern "C" __attribute__((visibility("default"))) LegacyModuleRecord* HOST_CDECL
legacyMain(HostCallback hostCallback) __asm__("main");
#endif

// Called by the host once per instance; null refuses.
LegacyModuleRecord* HOST_CDECL legacyMain(HostCallback hostCallback) {
  ModuleBase* module = kModuleEntry.construct(hostCallback, nullptr);
  return module != nullptr ? &module->record : nullptr;
}
