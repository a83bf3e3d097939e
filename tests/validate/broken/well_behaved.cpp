// The gain module without a fault: it passes every check.
#include "gain_module.h"

const ModuleEntry kModuleEntry = moduleEntry<GainModule>(kGainTexts);
