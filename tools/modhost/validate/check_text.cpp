/*
 * Builds the texts that say where a fault was found, joining only the parts that are known.
 */
#include "check.h"

namespace validate {

std::string pinText(int pin, const char* label) {
  return "pin " + std::to_string(pin) +
         (label != nullptr ? " \"" + std::string(label) + "\"" : std::string());
}

std::string whereText(const CheckContext& context, int pin, const char* label, long long sample,
                      long long call) {
  std::string out;
  // Puts a comma before every part but the first, so leaving out a part leaves no stray separator.
  const auto add = [&out](const std::string& part) { out += (out.empty() ? "" : ", ") + part; };
  if (pin >= 0) add(pinText(pin, label));
  if (sample >= 0) add("sample " + std::to_string(sample));
  if (call >= 0) add("call " + std::to_string(call));
  // The seed is always named, and it is the run's seed, not the check's own, because that is what
  // --seed takes. With only call 4 known and run seed 99, the text is "call 4, seed 99".
  add("seed " + std::to_string(context.runSeed));
  return out;
}

}  // namespace validate
