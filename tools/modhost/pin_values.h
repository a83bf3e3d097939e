// Pins and values the way a user writes them on the command line: a pin by its label or its
// runtime index, a value in the pin's own terms (volts on an audio input, a list entry by its
// label or stored number, a plain number for a setting, or @FILE.wav for a signal).
#pragma once

#include <string>
#include <vector>

#include "host/module_instance.h"

namespace modhost {

// One choice of a list pin and the number its member receives.
struct ListEntry {
  std::string label;
  int value;
};

// The entries of a list pin's text: "off,on" stores the positions 0 and 1,
// "Small=225,Medium=450" stores 225 and 450. Blanks around labels are dropped; labels are in
// UTF-8 (see displayText).
std::vector<ListEntry> listEntries(const char* listText);

// "0 Input, 1 Output, 2 In Low" for messages.
std::string pinList(host::ModuleInstance& instance);

// The runtime index of a pin given by label or by index. A label matches exactly as shown, or
// else whatever its case and the blanks around it when only one pin matches so. Throws
// UsageError naming the module and listing its pins when there is no such pin.
int findPin(host::ModuleInstance& instance, const std::string& moduleName, const std::string& pin);

// A value for one pin.
struct PinValue {
  bool isSignalFile = false;
  std::string signalFile;  // for @FILE
  double number = 0.0;     // volts for an audio input; otherwise the value the member receives
};

// Reads a value for the pin, blanks around it dropped; throws UsageError naming the module and
// saying what is wrong with the value.
PinValue parsePinValue(const PinProperties& pin, const std::string& moduleName, const std::string& text);

// Reads a finite decimal number; false when the whole text is not one.
bool parseNumber(const std::string& text, double& number);

}  // namespace modhost
