// A module library loaded the way the host loads it, with its exported entry points.
#pragma once

#include <memory>
#include <string>

#include "framework/host_interface.h"

namespace host {

class ModuleLibrary {
 public:
  // Loads the library at path; null with a message in error when it cannot be loaded.
  static std::unique_ptr<ModuleLibrary> load(const std::string& path, std::string* error = nullptr);
  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  // The exports; null when the library lacks them.
  GetModulePropertiesFn getModuleProperties() const { return getProperties_; }
  MakeModuleFn makeModule() const { return makeModule_; }
  // The single export of a legacy library ("main"); null for a modern one.
  LegacyMainFn legacyMain() const { return legacyMain_; }
  void* symbol(const char* name) const;

  const std::string& path() const { return path_; }

 private:
  ModuleLibrary(void* handle, std::string path);
  void* handle_;
  std::string path_;
  GetModulePropertiesFn getProperties_ = nullptr;
  MakeModuleFn makeModule_ = nullptr;
  LegacyMainFn legacyMain_ = nullptr;
};

// The file name of a module library on this platform: "rescaler" -> "rescaler.so" or ".dll".
std::string libraryFileName(const std::string& moduleName);

}  // namespace host
