/*
 * Builds the descriptor and pin table of a module as one JSON object and prints it in a single
 * step. The library is read first, then an opened instance supplies the pins, and the text is
 * written after the instance has closed. An exception on the way therefore leaves nothing on
 * stdout that a program could mistake for a result.
 */
#include "info_json.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "errors.h"
#include "host/module_instance.h"
#include "info_command.h"
#include "module_locator.h"
#include "module_text.h"
#include "pin_values.h"
#include "signal_pins.h"
#include "validate/json_report.h"

namespace modhost {

namespace {

using validate::quoted;

// A missing text becomes a bare null, so a reader can tell it from a text that is present but
// empty.
std::string text(const char* raw) { return raw == nullptr ? "null" : quoted(displayText(raw)); }

bool contains(const std::vector<int>& pins, int pin) {
  return std::find(pins.begin(), pins.end(), pin) != pins.end();
}

}  // namespace

int infoJson(const std::string& lib) {
  auto library = loadModuleLibrary(lib);
  ModuleProperties properties;
  if (!host::readModuleProperties(*library, properties))
    throw UsageError(library->path() + " does not describe module 0");
  auto instance = host::ModuleInstance::create(*library);
  if (!instance) throw Failure(library->path() + ": the module refused to be created");
  instance->open();
  const std::vector<int> ins = signalInputs(*instance), outs = signalOutputs(*instance);

  // The generation is a string for a legacy library and a number otherwise, so readers must accept
  // both types.
  std::string json =
      "{\n  \"library\": " + quoted(library->path()) + ",\n  \"name\": " + text(properties.name) +
      ",\n  \"id\": " + text(properties.id) + ",\n  \"generation\": " +
      (isLegacyLibrary(*library) ? std::string("\"legacy\"") : std::to_string(properties.sdkVersion)) +
      ",\n  \"flags\": " + std::to_string(static_cast<unsigned>(properties.flags)) +
      ",\n  \"about\": " + text(properties.about) + ",\n  \"pins\": [";
  for (int j = 0; j < instance->pinCount(); ++j) {
    const PinProperties& p = instance->pin(j).properties;
    // The comma goes before each pin except the first, so the array has none at its end. Flags are
    // written unsigned: with a 32-bit int, -1 appears as 4294967295.
    json += std::string(j ? "," : "") + "\n    {\"index\": " + std::to_string(j) +
            ", \"label\": " + text(p.name) + ", \"direction\": " + quoted(directionName(p.direction)) +
            ", \"type\": " + quoted(typeName(p.dataType)) + ", \"default\": " + text(p.defaultText) +
            ", \"list\": " + text(p.listText) +
            ", \"flags\": " + std::to_string(static_cast<unsigned>(p.flags)) +
            ", \"signal\": " + (contains(ins, j) || contains(outs, j) ? "true" : "false");
    // Only list pins have this key; the undivided list text is given for other pins too, under
    // "list".
    if (p.dataType == PinDataType::Enum) {
      json += ", \"entries\": [";
      const std::vector<ListEntry> entries = listEntries(p.listText);
      for (size_t e = 0; e < entries.size(); ++e)
        json += std::string(e ? ", " : "") + "{\"label\": " + quoted(displayText(entries[e].label.c_str())) +
                ", \"stores\": " + std::to_string(entries[e].value) + "}";
      json += "]";
    }
    json += "}";
  }
  json += "\n  ]\n}\n";
  instance->close();
  std::fputs(json.c_str(), stdout);
  return kExitOk;
}

}  // namespace modhost
