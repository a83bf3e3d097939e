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

const ModuleEntry kModuleEntry = moduleEntry<LeakingModule>(kGainTexts);
