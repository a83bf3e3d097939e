// What each deliverable provides to the framework's exported entry points.
#pragma once

#include "framework/module_base.h"

#if defined(MODULE_LEGACY)
// Allocates (new (std::nothrow)) and constructs the module for main; null when allocation fails.
ModuleBase* constructModule(HostCallback callback);
#else
// Texts of the module's descriptor.
struct ModuleTexts {
  const char* name;
  const char* id;
  const char* about;
};

// Answers getModuleProperties: returns 1 and fills the descriptor for module index 0, 0 for any
// other index. Most deliverables answer with writeModuleProperties.
int describeModule(int moduleIndex, ModuleProperties* properties);

// Allocates (new (std::nothrow)) and constructs the module; null when allocation fails.
ModuleBase* constructModule(HostCallback callback, void* hostHandle);

// The usual descriptor answer: sdkVersion always, then the texts for index 0 only.
int writeModuleProperties(int moduleIndex, ModuleProperties* properties, const ModuleTexts& texts);
#endif  // MODULE_LEGACY
