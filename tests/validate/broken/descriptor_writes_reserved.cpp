// The gain module with one fault: its descriptor answer also clears the descriptor's reserved
// word, which belongs to the host.
#include "gain_module.h"

namespace {

int describeWritingReserved(int moduleIndex, ModuleProperties* properties) {
  properties->reserved = 0;
  return writeModuleProperties(moduleIndex, properties, kGainTexts);
}

}  // namespace

const ModuleEntry kModuleEntry = moduleEntry<GainModule>(kGainTexts, describeWritingReserved);
