#include "framework/module_base.h"

#if MODULE_GENERATION_HAS_2210_FEATURES
namespace {
// The one reply record of opcode 13, rewritten by every call.
ProcessFunctionInfo processFunctionInfo;
}  // namespace
#endif

// Called by the host through the record's dispatcher entry, one call at a time.
int ModuleBase::dispatch(int opcode, int index, int value, void* data, float opt) {
  switch (opcode) {
    case ModuleOpcode::open:
      open();
      return 0;
    case ModuleOpcode::close:
      close();
      delete this;
      return 1;
    case ModuleOpcode::setSampleRate:
      setSampleRate(opt);
      return 0;
    case ModuleOpcode::setBlockSize:
      setBlockSize(value);
      return 0;
    case ModuleOpcode::getPinProperties:
      if (data == nullptr) return 0;
      return getPinProperties(index, *static_cast<PinProperties*>(data)) ? 1 : 0;
    case ModuleOpcode::resyncClock:
      onResyncClock();
#if MODULE_GENERATION_HAS_2210_FEATURES
      if (index > 0) onResyncClockIndex(index);
#endif
      return 0;
    case ModuleOpcode::forwardRequest:
#if MODULE_GENERATION == 2080
      onForwardRequest(index, data);
#else
      onForwardRequest(value, index, data);
#endif
      return 0;
#if MODULE_GENERATION_HAS_2210_FEATURES
    case ModuleOpcode::getProcessFunctionInfo:
      processFunctionInfo = ProcessFunctionInfo{1, sizeof(ProcessFunction), &processFunction, 0};
      return static_cast<int>(reinterpret_cast<intptr_t>(&processFunctionInfo));
#endif
    default:
      return 0;
  }
}
