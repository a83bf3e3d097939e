/*
 * Turns what the user writes for a pin into a pin index and a typed value. findPin chooses the
 * pin, and parsePinValue then picks a parser by the pin's data type; numbers of every kind go
 * through parseNumber, so blanks, trailing characters and non-finite values are treated alike.
 * List labels are compared in their UTF-8 display form, the same form the error messages show.
 * Input that fits nothing ends in a UsageError, mostly one that quotes the valid choices.
 */
#include "pin_values.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "errors.h"
#include "module_text.h"

namespace modhost {

namespace {

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  // A text of blanks only has to return here, as substr would throw on npos.
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string lowered(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a signed char holds for
  // bytes from 0x80 up.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string shownLabel(const std::string& item) { return displayText(trimmed(item).c_str()); }

std::string label(const PinProperties& p) { return displayText(p.name); }

std::string entryList(const std::vector<ListEntry>& entries) {
  std::string text;
  for (const ListEntry& e : entries)
    text += (text.empty() ? "" : ", ") + ("\"" + e.label + "\" (" + std::to_string(e.value) + ")");
  return text;
}

// Parsing as a double accepts "3.0" and "1e3" as 3 and 1000 and refuses "2.5". The range is tested
// before the cast, which would be undefined for a number too large, and value is left alone on
// failure. The 16-bit and 32-bit limits used here are exact in a double.
bool parseInteger(const std::string& text, long long low, long long high, long long& value) {
  double number;
  if (!parseNumber(text, number) || number != std::floor(number) || number < low || number > high)
    return false;
  value = static_cast<long long>(number);
  return true;
}

// Tries the exact label, then the label in any case, then the stored number, and the first match
// in list order wins. Labels go first so that numeric labels work: in the list "1,2,4" the text
// "2" selects the label "2", stored as 1, and not the entry stored as 2, which is "4".
double listValue(const PinProperties& p, const std::string& moduleName, const std::string& text) {
  const std::vector<ListEntry> entries = listEntries(p.listText);
  const std::string wanted = trimmed(text);
  for (const ListEntry& e : entries)
    if (e.label == wanted) return e.value;
  for (const ListEntry& e : entries)
    if (lowered(e.label) == lowered(wanted)) return e.value;
  long long stored;
  // A number counts only if some entry stores it; being in range is not enough.
  if (parseInteger(text, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), stored))
    for (const ListEntry& e : entries)
      if (e.value == stored) return e.value;
  throw UsageError(moduleName + ": '" + text + "' is not an entry of \"" + label(p) +
                   "\"; its entries: " + entryList(entries));
}

double boolValue(const PinProperties& p, const std::string& moduleName, const std::string& text) {
  const std::string word = lowered(trimmed(text));
  if (word == "1" || word == "on" || word == "yes" || word == "true") return 1.0;
  if (word == "0" || word == "off" || word == "no" || word == "false") return 0.0;
  throw UsageError(moduleName + ": '" + text + "' is not a value of the switch \"" + label(p) +
                   "\" (use on or off)");
}

}  // namespace

bool parseNumber(const std::string& text, double& number) {
  const std::string t = trimmed(text);
  if (t.empty()) return false;
  char* end = nullptr;
  number = std::strtod(t.c_str(), &end);
  // strtod must have consumed the whole text, so "3dB" fails, and "1e999" fails because it
  // overflows to infinity. number may have been overwritten even when the result is false.
  return end == t.c_str() + t.size() && std::isfinite(number);
}

// An entry without "=number" takes its position in the list, and entries with one still use up a
// position: "Off,On=5,Auto" gives 0, 5 and 2.
std::vector<ListEntry> listEntries(const char* listText) {
  std::vector<ListEntry> entries;
  if (listText == nullptr) return entries;
  const std::string text = listText;
  int position = 0;
  // The <= lets a trailing comma produce a last entry with an empty label; after the final item
  // start is size + 1, which ends the loop.
  for (size_t start = 0; start <= text.size(); ++position) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(start, end - start);
    const size_t equals = item.find('=');
    long long stored = position;
    // If what follows "=" is not a 16-bit whole number, the entire item, "=" included, becomes the
    // label.
    if (equals != std::string::npos &&
        parseInteger(item.substr(equals + 1), std::numeric_limits<int16_t>::min(),
                     std::numeric_limits<int16_t>::max(), stored))
      entries.push_back(ListEntry{shownLabel(item.substr(0, equals)), static_cast<int>(stored)});
    else
      entries.push_back(ListEntry{shownLabel(item), position});
    start = end + 1;
  }
  return entries;
}

std::string pinList(host::ModuleInstance& instance) {
  std::string text;
  // The numbers shown are the indexes findPin accepts.
  for (int j = 0; j < instance.pinCount(); ++j)
    text += (j == 0 ? "" : ", ") + std::to_string(j) + " " + label(instance.pin(j).properties);
  return text;
}

int findPin(host::ModuleInstance& instance, const std::string& moduleName, const std::string& pin) {
  const int byLabel = instance.findPin(pin);
  if (byLabel >= 0) return byLabel;
  // Blanks around the label ("In Low = 2") and its case are forgiven while one pin matches.
  const std::string wanted = lowered(trimmed(pin));
  std::vector<int> matches;
  // Without the empty test, a blank pin name would match pins that have no label.
  for (int j = 0; j < instance.pinCount(); ++j)
    if (!wanted.empty() && lowered(trimmed(label(instance.pin(j).properties))) == wanted)
      matches.push_back(j);
  if (matches.size() == 1) return matches[0];
  // An ambiguous label stops here rather than falling through to be read as an index.
  if (matches.size() > 1)
    throw UsageError(moduleName + ": '" + pin +
                     "' could be any of several pins; its pins: " + pinList(instance));
  long long index;
  // The index comes last, so a pin labelled "2" is preferred to pin number 2. With no pins the
  // upper limit is -1 and every number is refused.
  if (parseInteger(pin, 0, instance.pinCount() - 1, index)) return static_cast<int>(index);
  throw UsageError(moduleName + " has no pin '" + pin + "'; its pins: " + pinList(instance));
}

PinValue parsePinValue(const PinProperties& p, const std::string& moduleName, const std::string& written) {
  const std::string text = trimmed(written);
  const auto problem = [&](const std::string& what) { return UsageError(moduleName + ": " + what); };
  PinValue value;
  if (p.direction == PinDirection::Output)
    throw problem("\"" + label(p) + "\" is an output; only inputs and settings take a value");
  // Handled ahead of the type switch, because a signal file is a name and not a number; blanks
  // directly after "@" stay part of that name.
  if (!text.empty() && text[0] == '@') {
    if (p.dataType != PinDataType::AudioBuffer)
      throw problem("\"" + label(p) + "\" is not an audio input, so it cannot be driven by the signal " +
                    text);
    value.isSignalFile = true;
    value.signalFile = text.substr(1);
    if (value.signalFile.empty()) throw problem("'@' names no signal file for \"" + label(p) + "\"");
    return value;
  }
  // An audio input is exempt, since it can take a value without having a member variable.
  if (p.variable == nullptr && p.dataType != PinDataType::AudioBuffer)
    throw problem("\"" + label(p) + "\" has no member the host can write, so it cannot be set");
  long long integer;
  switch (p.dataType) {
    case PinDataType::Enum: value.number = listValue(p, moduleName, text); return value;
    case PinDataType::Bool: value.number = boolValue(p, moduleName, text); return value;
    case PinDataType::Word32:
      if (!parseInteger(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                        integer))
        throw problem("'" + text + "' is not a whole number for \"" + label(p) + "\"");
      value.number = static_cast<double>(integer);
      return value;
    case PinDataType::AudioBuffer:
    case PinDataType::Float:
      if (!parseNumber(text, value.number))
        throw problem("'" + text + "' is not a number for \"" + label(p) + "\"" +
                      (p.dataType == PinDataType::AudioBuffer ? " (volts, or @FILE.wav for a signal)" : ""));
      // The number was parsed as a double, so 1e39 gets this far although it exceeds the largest
      // float, about 3.4e38.
      if (std::fabs(value.number) > std::numeric_limits<float>::max())
        throw problem("'" + text + "' is too large for \"" + label(p) + "\"");
      return value;
    default:
      throw problem("\"" + label(p) + "\" has a type modhost cannot set (" + std::to_string(p.dataType) +
                    ")");
  }
}

}  // namespace modhost
