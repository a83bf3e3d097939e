/*
 * Lists the libraries found in the module directory, loading each in turn to learn its generation.
 */
#include "list_command.h"

#include <cstdio>
#include <string>

#include "errors.h"
#include "host/module_instance.h"
#include "module_locator.h"

namespace modhost {

int list() {
  const std::vector<std::string> names = availableModules();
  if (names.empty()) {
    // The note goes to stderr, so stdout stays empty for a script; finding nothing is not an
    // error.
    std::fprintf(stderr, "modhost: no module libraries in %s\n", moduleDirectory().c_str());
    return kExitOk;
  }
  std::printf("%-16s %-10s %s\n", "module", "generation", "library");
  for (const std::string& name : names) {
    const std::string path = moduleDirectory() + "/" + host::libraryFileName(name);
    std::string generation;
    // The try stands inside the loop so that one broken library gets a line with its reason and
    // the rest are still listed.
    try {
      auto library = loadModuleLibrary(path);
      ModuleProperties properties;
      if (isLegacyLibrary(*library))
        generation = "legacy";
      else if (host::readModuleProperties(*library, properties))
        generation = std::to_string(properties.sdkVersion);
      else
        generation = "-";
    } catch (const std::exception& e) {
      std::printf("%-16s %-10s %s (not usable: %s)\n", name.c_str(), "-", path.c_str(), e.what());
      continue;
    }
    std::printf("%-16s %-10s %s\n", name.c_str(), generation.c_str(), path.c_str());
  }
  return kExitOk;
}

}  // namespace modhost
