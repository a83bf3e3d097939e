// The gain module that dereferences a null pointer when an input sample is NaN, as a module
// indexing a table with a NaN turned into an integer might.
#include <cmath>

#include "faulty_gain_module.h"

class CrashesOnNan : public FaultyGainModule<CrashesOnNan> {
 public:
  using FaultyGainModule::FaultyGainModule;

  static void process(CrashesOnNan* self, int start, int count) {
    for (int i = start; i < start + count; ++i) {
      if (std::isnan(self->input[i])) {
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
      }
      self->output[i] = self->input[i] * self->gain;
    }
  }
};

EXPORT_GAIN_MODULE(CrashesOnNan)
