// The gain module that, awake and reporting its output Streaming, leaves the last sample of each
// call's span unwritten.
#include "faulty_gain_module.h"

class LeavesOutputUnwritten : public FaultyGainModule<LeavesOutputUnwritten> {
 public:
  using FaultyGainModule::FaultyGainModule;

  static void process(LeavesOutputUnwritten* self, int start, int count) {
    for (int i = start; i < start + count - 1; ++i) self->output[i] = self->input[i] * self->gain;
  }
};

EXPORT_GAIN_MODULE(LeavesOutputUnwritten)
