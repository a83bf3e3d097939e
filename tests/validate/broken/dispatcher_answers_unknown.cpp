// The gain module with one fault: its dispatcher answers 1 to negative opcodes, which no
// generation defines, instead of 0.
#include "gain_module.h"

namespace {

class AnswersUnknownOpcodes : public GainModule {
 public:
  using GainModule::GainModule;
  int dispatch(int opcode, int index, int value, void* data, float opt) override {
    if (opcode < 0) return 1;
    return GainModule::dispatch(opcode, index, value, data, opt);
  }
};

}  // namespace

const ModuleEntry kModuleEntry = moduleEntry<AnswersUnknownOpcodes>(kGainTexts);
