// The host's bookkeeping for legacy modules. A legacy record holds no host handle, so the
// callback finds the instance a call belongs to by the address of the record that makes it.
#pragma once

#include "host/module_instance.h"

namespace host {

void rememberLegacyRecord(const LegacyModuleRecord* record, ModuleInstance* instance);
void forgetLegacyRecord(const LegacyModuleRecord* record);

// Reads a legacy library's descriptor through opcode 9 of a short-lived instance created
// without a host callback; false when the library has no main or refuses.
bool readLegacyModuleProperties(const ModuleLibrary& library, ModuleProperties& properties);

}  // namespace host
