/*
 * Turns a pin's declared texts into numbers, and drives a module with noise, statuses and control
 * changes. signalRange parses an audio pin's list text, and both fillNoise and controlMaximum
 * build on it; listValues parses the list of an enum pin. The random helpers draw from the
 * caller's generator, so repeating a run takes the same seed and the same order of calls.
 */
#include "pin_signals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "module_session.h"

namespace validate {

SignalRange signalRange(const PinProperties& p) {
  SignalRange range;
  if (p.dataType != PinDataType::AudioBuffer || p.listText == nullptr) return range;
  char* end = nullptr;
  // The top comes first in the text: "200,0,200,0" gives high 200 and low 0, stored as 20 and 0.
  // Any early return leaves the undeclared default of -1 to +1.
  const double high = std::strtod(p.listText, &end);
  if (end == p.listText || *end != ',') return range;
  const char* next = end + 1;
  const double low = std::strtod(next, &end);
  // The negated comparison also rejects NaN, which a plain low >= high would let through.
  if (end == next || !(low < high) || !std::isfinite(low) || !std::isfinite(high)) return range;
  range.low = static_cast<float>(low * 0.1);
  range.high = static_cast<float>(high * 0.1);
  range.declared = true;
  return range;
}

std::vector<int> listValues(const char* listText) {
  std::vector<int> values;
  if (listText == nullptr) return values;
  const std::string text = listText;
  size_t begin = 0;
  for (;;) {
    const size_t comma = text.find(',', begin);
    const std::string entry =
        text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
    const size_t equals = entry.find('=');
    // An entry without '=' takes its position: "off,on" gives 0 and 1, while "a=5,b" gives 5 and
    // 1.
    values.push_back(equals == std::string::npos ? static_cast<int>(values.size())
                                                 : std::atoi(entry.c_str() + equals + 1));
    if (comma == std::string::npos) return values;
    begin = comma + 1;
  }
}

double defaultValue(const PinProperties& p) {
  return p.defaultText != nullptr ? std::strtod(p.defaultText, nullptr) : 0.0;
}

double controlMaximum(host::ModuleInstance& instance, int pin) {
  const PinProperties& p = instance.pin(pin).properties;
  switch (p.dataType) {
    case PinDataType::AudioBuffer: return signalRange(p).high;
    case PinDataType::Enum: {
      const std::vector<int> values = listValues(p.listText);
      // Only a null list text gives no values; the default stands in then.
      return values.empty() ? defaultValue(p) : *std::max_element(values.begin(), values.end());
    }
    case PinDataType::Bool: return 1.0;
    default: return defaultValue(p);
  }
}

void fillNoise(host::ModuleInstance& instance, int pin, std::mt19937& random, int start, int count) {
  const SignalRange range = signalRange(instance.pin(pin).properties);
  // Without a declared range the noise spans half of SignalRange's own default.
  const float low = range.declared ? range.low : -0.5f;
  const float high = range.declared ? range.high : 0.5f;
  std::uniform_real_distribution<float> noise(low, high);
  float* samples = instance.buffer(pin);
  // Nothing is checked here: start + count must fit the pin's buffer.
  for (int i = start; i < start + count; ++i) samples[i] = noise(random);
}

void fillInputsWithRangeNoise(host::ModuleInstance& instance, std::mt19937& random) {
  for (int j : audioInputs(instance)) fillNoise(instance, j, random, 0, instance.pin(j).length());
}

void sendStartStatuses(host::ModuleInstance& instance) {
  for (int j : audioInputs(instance)) instance.sendPinStatus(j, PinStatus::Streaming);
  for (int j : controls(instance)) instance.sendPinStatus(j, PinStatus::Static);
}

void setControl(host::ModuleInstance& instance, int pin, double value) {
  instance.setValue(pin, value);
  instance.sendPinStatus(pin, PinStatus::Changed);
}

std::vector<CallSpan> splitBlock(int blockSize, int maxCalls, std::mt19937& random) {
  const int calls = std::uniform_int_distribution<int>(1, std::max(maxCalls, 1))(random);
  // One cut fewer than calls. Sorted cuts 10 and 40 in a block of 64 give spans {0, 10}, {10, 30}
  // and {40, 24}; equal cuts, or one at 0 or 64, give an empty span.
  std::vector<int> cuts(static_cast<size_t>(calls - 1));
  std::uniform_int_distribution<int> at(0, std::max(blockSize, 0));
  for (int& c : cuts) c = at(random);
  std::sort(cuts.begin(), cuts.end());
  std::vector<CallSpan> spans;
  int start = 0;
  for (int c : cuts) {
    spans.push_back({start, c - start});
    start = c;
  }
  spans.push_back({start, std::max(blockSize, 0) - start});
  return spans;
}

int countNonFinite(const float* samples, int count) {
  int n = 0;
  for (int i = 0; i < count; ++i) n += std::isfinite(samples[i]) ? 0 : 1;
  return n;
}

int firstNonFinite(const float* samples, int count) {
  for (int i = 0; i < count; ++i)
    if (!std::isfinite(samples[i])) return i;
  return -1;
}

std::string valueText(float x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "+inf" : "-inf";
  char text[32];
  // Nine significant digits are enough to tell any two different floats apart.
  std::snprintf(text, sizeof text, "%.9g", x);
  return text;
}

}  // namespace validate
