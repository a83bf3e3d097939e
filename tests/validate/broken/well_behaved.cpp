// The gain module without a fault: it passes every check.
#include "gain_module.h"

int describeModule(int moduleIndex, ModuleProperties* properties) {
  return describeGainModule(moduleIndex, properties);
}

ModuleBase* constructModule(HostCallback callback, void* hostHandle) {
  return new (std::nothrow) GainModule(callback, hostHandle);
}
