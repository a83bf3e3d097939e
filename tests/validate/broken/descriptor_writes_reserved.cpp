// The gain module with one fault: its descriptor answer also clears the descriptor's reserved
// word, which belongs to the host.
#include "gain_module.h"

int describeModule(int moduleIndex, ModuleProperties* properties) {
  properties->reserved = 0;
  return describeGainModule(moduleIndex, properties);
}

ModuleBase* constructModule(HostCallback callback, void* hostHandle) {
  return new (std::nothrow) GainModule(callback, hostHandle);
}
