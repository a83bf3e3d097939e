// Finding and loading module libraries: a path, or the short name of a module beside this
// program (the dist directory whose tools/ holds modhost). A library that cannot be used is
// reported as a UsageError saying why: missing, the wrong architecture, or no module in it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/module_library.h"

namespace modhost {

// The directory the short names refer to.
std::string moduleDirectory();
// Short names of the module libraries in moduleDirectory(), sorted.
std::vector<std::string> availableModules();
// The file a LIB argument names: itself when it looks like a path, else a library of the
// module directory. Throws UsageError when there is no such file.
std::string resolveModulePath(const std::string& lib);
// The short name shown for a LIB argument: "rescaler" for "dist/linux32/rescaler.so".
std::string moduleShortName(const std::string& lib);
// Loads the library a LIB argument names and checks that it holds a module.
std::unique_ptr<host::ModuleLibrary> loadModuleLibrary(const std::string& lib);
// True when the library is created through the legacy entry point main.
bool isLegacyLibrary(const host::ModuleLibrary& library);

}  // namespace modhost
