// What each deliverable provides to the framework's exported entry points: one ModuleEntry named
// kModuleEntry, defined once in the module's own sources from moduleEntry<ItsClass>(its texts).
// The framework answers the descriptor from the texts (getModuleProperties, or opcode 9 in the
// legacy variant) and creates each instance through the factory.
#pragma once

#include <new>

#include "framework/module_base.h"

// Texts of the module's descriptor.
struct ModuleTexts {
  const char* name;
  const char* id;
  const char* about;
};

// Answers getModuleProperties for module index moduleIndex; the host owns the record.
using DescribeModuleFn = int (*)(int moduleIndex, ModuleProperties* properties);
// Allocates (new (std::nothrow)) and constructs the module; null when allocation fails.
using ConstructModuleFn = ModuleBase* (*)(HostCallback callback, void* hostHandle);

struct ModuleEntry {
  ModuleTexts texts;
  ConstructModuleFn construct;
  // A descriptor answer of the module's own; null for the usual writeModuleProperties.
  DescribeModuleFn describe;
};

// The deliverable's entry, read by the exported entry points.
extern const ModuleEntry kModuleEntry;

// Writes the three texts into the descriptor, and nothing else.
inline void writeModuleTexts(ModuleProperties* properties, const ModuleTexts& texts) {
  properties->name = texts.name;
  properties->id = texts.id;
  properties->about = texts.about;
}

// The usual descriptor answer: sdkVersion always, then the texts for index 0 only; returns 1
// for index 0, 0 for any other index.
inline int writeModuleProperties(int moduleIndex, ModuleProperties* properties, const ModuleTexts& texts) {
  properties->sdkVersion = kGeneration.sdkVersion;
  if (moduleIndex != 0) return 0;
  writeModuleTexts(properties, texts);
  return 1;
}

template <class Module>
ModuleBase* constructModule(HostCallback callback, void* hostHandle) {
  return new (std::nothrow) Module(callback, hostHandle);
}

// The entry of a deliverable whose module class is Module.
template <class Module>
constexpr ModuleEntry moduleEntry(const ModuleTexts& texts, DescribeModuleFn describe = nullptr) {
  return ModuleEntry{texts, &constructModule<Module>, describe};
}
