/*
 * Prints a module's descriptor and pin table as text for a person to read. info reads the
 * descriptor from the library first, then opens an instance, because the pins belong to the
 * instance. The helpers turn raw codes and list texts into words, and fall back to the raw text or
 * number where they cannot interpret it. The signal pins found once after opening serve both the
 * stars in the table and the routing summary after it.
 */
#include "info_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "errors.h"
#include "host/module_instance.h"
#include "module_locator.h"
#include "module_text.h"
#include "pin_values.h"
#include "signal_pins.h"

namespace modhost {

// A direction outside the known ones is still shown by number, so 7 reads "code 7" and a faulty
// descriptor remains visible.
std::string directionName(int direction) {
  switch (direction) {
    case PinDirection::Input: return "input";
    case PinDirection::Output: return "output";
    case PinDirection::Parameter: return "setting";
    default: return "code " + std::to_string(direction);
  }
}

// The same fallback as for directions: an unknown type is printed as its number instead of
// stopping the command.
std::string typeName(int type) {
  switch (type) {
    case PinDataType::Enum: return "list";
    case PinDataType::Bool: return "switch";
    case PinDataType::AudioBuffer: return "audio";
    case PinDataType::Float: return "number";
    case PinDataType::Word32: return "word";
    default: return "code " + std::to_string(type);
  }
}

namespace {

bool contains(const std::vector<int>& pins, int pin) {
  for (int p : pins)
    if (p == pin) return true;
  return false;
}

// The default as the user would write it: volts on audio pins, the entry's label on lists.
std::string defaultShown(const PinProperties& p) {
  // A dash marks a pin that declares no default at all, as distinct from one whose default is an
  // empty text.
  if (p.defaultText == nullptr) return "-";
  std::string shown = p.defaultText;
  if (p.dataType == PinDataType::AudioBuffer) return shown + " V";
  if (p.dataType != PinDataType::Enum) return shown;
  // A list's default is the stored number, which need not be the entry's position, so it is
  // matched against the values. Text that is no number, or matches no entry, is shown unchanged.
  double stored;
  if (!parseNumber(shown, stored)) return shown;
  for (const ListEntry& e : listEntries(p.listText))
    if (e.value == stored) return shown + " (" + e.label + ")";
  return shown;
}

// The range an audio control's list text gives: upper end first, written twice.
std::string rangeShown(const char* listText) {
  double high, low;
  const std::string t = displayText(listText);
  const size_t comma = t.find(',');
  // Text without a comma or without a leading number is returned as it stands. For "10,-10,10,-10"
  // the first comma is at 2 and the next at 6, so three characters from 3 give -10 and the result
  // is "-10 V to 10 V".
  if (comma == std::string::npos || !parseNumber(t.substr(0, comma), high)) return t;
  const size_t next = t.find(',', comma + 1);
  if (!parseNumber(t.substr(comma + 1, next == std::string::npos ? std::string::npos : next - comma - 1),
                   low))
    return t;
  char range[64];
  std::snprintf(range, sizeof range, "%g V to %g V", low, high);
  return range;
}

// "0 Input, 1 Output", or the text for none.
std::string pinsShown(host::ModuleInstance& instance, const std::vector<int>& pins, const char* none) {
  std::string text;
  for (int pin : pins)
    text += (text.empty() ? "" : ", ") + std::to_string(pin) + " " +
            displayText(instance.pin(pin).properties.name);
  return text.empty() ? none : text;
}

// What the module takes and gives in a chain when no route names its pins.
void printDefaultRouting(host::ModuleInstance& instance, const std::vector<int>& ins,
                         const std::vector<int>& outs) {
  // Empty pin lists are replaced by a remark on the place the module can take, and the line
  // explaining the connection is then left out.
  std::printf("in a chain, unless routes name other pins:\n");
  std::printf("  takes  %s\n", pinsShown(instance, ins, "no signal (it goes first)").c_str());
  std::printf("  gives  %s\n", pinsShown(instance, outs, "no signal (it cannot go last)").c_str());
  if (!ins.empty())
    std::printf("  from the input file's channels, or the module before's signal outputs, in order\n");
  if (!outs.empty())
    std::printf("  to the next module's signal inputs in order, or one channel each to the file\n");
}

void printAbout(const char* about) {
  std::printf("about:\n");
  const std::string all = displayText(about);
  // Each line is indented separately. The start moves past the newline, so a newline at the very
  // end adds no blank line, and an empty text prints the heading alone.
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::printf("  %s\n", all.substr(start, end - start).c_str());
    start = end + 1;
  }
}

}  // namespace

int info(const std::string& lib) {
  auto library = loadModuleLibrary(lib);
  // The descriptor is printed before an instance exists, so a module that refuses to be created
  // has still shown it when Failure is thrown.
  ModuleProperties properties;
  if (!host::readModuleProperties(*library, properties))
    throw UsageError(library->path() + " does not describe module 0");
  std::printf("library:    %s\n", library->path().c_str());
  std::printf("name:       %s\n", displayText(properties.name).c_str());
  std::printf("id:         \"%s\"\n", displayText(properties.id).c_str());
  if (isLegacyLibrary(*library))
    std::printf("generation: legacy (entry point main)\n");
  else
    std::printf("generation: %d\n", properties.sdkVersion);
  if (properties.flags != 0) std::printf("flags:      0x%x\n", static_cast<unsigned>(properties.flags));
  printAbout(properties.about);

  auto instance = host::ModuleInstance::create(*library);
  if (!instance) throw Failure(library->path() + ": the module refused to be created");
  instance->open();
  // Worked out once on the open instance, by the same functions Chain uses when it links modules,
  // so the stars agree with what a chain does by default.
  const std::vector<int> ins = signalInputs(*instance), outs = signalOutputs(*instance);
  std::printf("pins:       (* carries the signal in a chain)\n");
  std::printf("  %3s  %-20s %-9s %-7s %s\n", "#", "label", "direction", "type", "default");
  for (int j = 0; j < instance->pinCount(); ++j) {
    const PinProperties& p = instance->pin(j).properties;
    const bool signal = contains(ins, j) || contains(outs, j);
    // The star takes the first of the two blanks that follow the number in the heading, which
    // keeps the columns aligned.
    std::printf("  %3d%s %-20s %-9s %-7s %s", j, signal ? "*" : " ", displayText(p.name).c_str(),
                directionName(p.direction).c_str(), typeName(p.dataType).c_str(), defaultShown(p).c_str());
    if (p.dataType == PinDataType::AudioBuffer && p.listText != nullptr)
      std::printf("  range %s", rangeShown(p.listText).c_str());
    if (p.flags != 0) std::printf("  flags 0x%x", static_cast<unsigned>(p.flags));
    std::printf("\n");
    // The stored values are listed because PIN=VALUE accepts them as well as the labels.
    if (p.dataType == PinDataType::Enum)
      for (const ListEntry& e : listEntries(p.listText))
        std::printf("        %-22s stores %d\n", ("\"" + e.label + "\"").c_str(), e.value);
  }
  printDefaultRouting(*instance, ins, outs);
  instance->close();
  return kExitOk;
}

}  // namespace modhost
