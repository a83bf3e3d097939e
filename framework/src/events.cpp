// Delivery of one host event to the module: a pin's status (in the legacy variant with the value
// it carries), a forwarded event, or a call of a member function the event names.
#include "framework/module_base.h"

void ModuleBase::handleEvent(EventRecord* event) {
  if (event == nullptr) return;
  switch (event->type) {
    case EventType::pinStatus: {
      // Only a pin that exists can take a status; anything else is dropped.
      const int target = static_cast<int>(event->target);
      if (!hasPin(target)) break;
      if constexpr (kGeneration.legacy)
        pin(target).updateValue(event->valueA, event->valueB);
      else
        pin(target).notifyStatus(event->valueA);
      break;
    }
    case EventType::forwardedEvent:
      onForwardedEvent(event->time, event->valueA, static_cast<int16_t>(event->valueB & 0xFFFF));
      break;
    case EventType::methodCall: {
      if constexpr (kGeneration.legacy) break;  // the legacy variant calls no methods for the host
      if (event->target == 0) break;
#if defined(_WIN32)
      using MemberEntry = void(__attribute__((thiscall))*)(ModuleBase*);
#else
      using MemberEntry = void(HOST_CDECL*)(ModuleBase*);
#endif
      reinterpret_cast<MemberEntry>(event->target)(this);
      break;
    }
    default: break;
  }
}
