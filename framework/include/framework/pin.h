// The module-side view of one pin the host holds.
#pragma once

#include <cstdint>

class ModuleBase;

// A runtime pin. createPins gives each one its module, runtime index, data type and the place
// its value lives; until then (and for host pins past the declarations that nothing repeats)
// it is empty: no value, Static. Its binding never changes afterwards.
class Pin {
 public:
  Pin() = default;
  virtual ~Pin() = default;

  // Binds the pin; without a variable the pin keeps its value in its own storage.
  void init(ModuleBase* owner, int runtimeIndex, int type, void* variable);

  // Stores the status and tells the owner; a Changed status lasts only for that call.
  void notifyStatus(int newStatus);
  // Legacy only: stores the status and the value an event carries (by data type), then tells
  // the owner as notifyStatus does.
  void updateValue(int newStatus, int32_t newValue);

  // Reports to the host that this (output) pin has the status from the given clock on.
  void sendStatus(int newStatus, int clock);

  // The sample of this audio pin's buffer at the host's current sample clock; 0 when the
  // pin has no buffer or the clock lies outside the current block.
  float currentSample();

  void* value = nullptr;
  ModuleBase* module = nullptr;
  int index = 0;
  int status = 0;
  int dataType = 0;
  union {
    int16_t enumValue;
    uint8_t boolValue;
    float floatValue;
    uint32_t word;
    float* buffer;
  } storage = {};
};
