// The gain module that also writes the sample just past each call's span, as an off-by-one loop
// bound would; it stays inside the host's buffer, so only a call that ends before the end of the
// block shows it.
#include "faulty_gain_module.h"

class WritesPastBlock : public FaultyGainModule<WritesPastBlock> {
 public:
  using FaultyGainModule::FaultyGainModule;

  void open() override {
    FaultyGainModule::open();
    openedBlockSize = getBlockSize();
  }

  static void process(WritesPastBlock* self, int start, int count) {
    const int end = start + count < self->openedBlockSize ? start + count + 1 : start + count;
    for (int i = start; i < end; ++i) self->output[i] = self->input[i] * self->gain;
  }

 private:
  int openedBlockSize = 0;
};

EXPORT_GAIN_MODULE(WritesPastBlock)
