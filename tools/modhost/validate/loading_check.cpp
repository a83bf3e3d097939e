// The first thing a host does with a library: load it, create its module, open it, render a
// block and close it. Every other check assumes that this much works.
#include <memory>
#include <string>

#include "checks.h"
#include "host/module_instance.h"
#include "host/module_library.h"
#include "module_session.h"

namespace validate {

void checkLoading(const CheckContext& context, CheckReport& report) {
  std::unique_ptr<host::ModuleLibrary> library = loadModuleLibrary(context, report);
  if (!library) return;
  host::HostSettings settings;
  settings.logCalls = false;
  std::unique_ptr<host::ModuleInstance> instance = host::ModuleInstance::create(*library, settings);
  if (!instance)
    return report.fail("refuses to be created by a host that offers everything", whereText(context));
  instance->setSampleRate(44100.0f);
  instance->setBlockSize(64);
  instance->open();
  instance->renderBlock();
  instance->close();
  report.figure("pins", instance->pinCount());
}

}  // namespace validate
