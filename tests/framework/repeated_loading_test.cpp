// A host may load and unload a module library many times in one session (scanning its module
// folder, opening and closing patches). Each load must leave nothing behind that a later load
// runs out of: on win32 a runtime that took a thread-local slot per load ran out after about a
// thousand loads.
#include <gtest/gtest.h>

#include <string>

#include "host/module_instance.h"
#include "support/module_paths.h"

namespace testing_support {
namespace {

TEST(RepeatedLoading, EveryModuleLoadsCreatesAndUnloadsTwoHundredTimes) {
  for (const char* name : {"rescaler", "oscillator", "pitch_shifter", "reverb", "iir_filter", "granulator"}) {
    for (int i = 0; i < 200; ++i) {
      std::string error;
      auto library = host::ModuleLibrary::load(modulePath(name), &error);
      ASSERT_TRUE(library) << name << ", load " << i << ": " << error;
      auto instance = host::ModuleInstance::create(*library);
      ASSERT_TRUE(instance) << name << ", load " << i;
      instance->setSampleRate(44100.0f);
      instance->setBlockSize(16);
      instance->open();
      instance->renderBlock();
    }
  }
}

}  // namespace
}  // namespace testing_support
