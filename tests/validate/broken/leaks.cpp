// The gain module with one fault: every open allocates a few bytes that nothing ever frees.
#include "gain_module.h"

namespace {

class LeakingModule : public GainModule {
 public:
  using GainModule::GainModule;

  void open() override {
    GainModule::open();
    scratch = new (std::nothrow) char[24];  // never deleted
  }

 private:
  char* scratch = nullptr;
};

}  // namespace

int describeModule(int moduleIndex, ModuleProperties* properties) {
  return describeGainModule(moduleIndex, properties);
}

ModuleBase* constructModule(HostCallback callback, void* hostHandle) {
  return new (std::nothrow) LeakingModule(callback, hostHandle);
}
