// The gain module that, having read its input, flips the lowest bit of the first input sample of
// each call, as a module using its input buffer as scratch space would.
#include <cstdint>
#include <cstring>

#include "faulty_gain_module.h"

class WritesInput : public FaultyGainModule<WritesInput> {
 public:
  using FaultyGainModule::FaultyGainModule;

  static void process(WritesInput* self, int start, int count) {
    for (int i = start; i < start + count; ++i) self->output[i] = self->input[i] * self->gain;
    uint32_t bits;
    std::memcpy(&bits, &self->input[start], sizeof bits);
    bits ^= 1u;
    std::memcpy(&self->input[start], &bits, sizeof bits);
  }
};

EXPORT_GAIN_MODULE(WritesInput)
