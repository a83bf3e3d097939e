/*
 * Picks a module's signal pins by the words in their labels. Both public functions run audioPins
 * with their own direction and words, and only the output side falls back to all audio pins when
 * no label matches.
 */
#include "signal_pins.h"

#include <cctype>
#include <string>

namespace modhost {

namespace {

// Any character that is not a letter or digit ends a word, and so does the terminator, so the last
// word is compared before the loop returns. "L In (mono)" yields l, in and mono, while "Limit"
// stays one word and does not match "in". The label is lowered but first and second are not, so
// they must be passed in lower case.
bool hasWord(const char* label, const char* first, const char* second) {
  if (label == nullptr) return false;
  std::string word;
  for (const char* c = label;; ++c) {
    if (*c != '\0' && std::isalnum(static_cast<unsigned char>(*c))) {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
      continue;
    }
    if (word == first || word == second) return true;
    word.clear();
    if (*c == '\0') return false;
  }
}

std::vector<int> audioPins(host::ModuleInstance& instance, int direction, const char* first,
                           const char* second, bool allWhenNoneNamed) {
  std::vector<int> named, all;
  for (int j = 0; j < instance.pinCount(); ++j) {
    const PinProperties& p = instance.pin(j).properties;
    if (p.dataType != PinDataType::AudioBuffer || p.direction != direction) continue;
    all.push_back(j);
    if (hasWord(p.name, first, second)) named.push_back(j);
  }
  return named.empty() && allWhenNoneNamed ? all : named;
}

}  // namespace

std::vector<int> signalInputs(host::ModuleInstance& instance) {
  return audioPins(instance, PinDirection::Input, "in", "input", false);
}

std::vector<int> signalOutputs(host::ModuleInstance& instance) {
  return audioPins(instance, PinDirection::Output, "out", "output", true);
}

}  // namespace modhost
