// The chain as written on the command line: LIB [PIN=VALUE ...] [: LIB [PIN=VALUE ...] ...].
#pragma once

#include <string>
#include <vector>

namespace modhost {

struct PinAssignment {
  std::string pin;    // label or index, as written
  std::string value;  // as written
};

struct ChainLink {
  std::string library;  // path or short name
  std::vector<PinAssignment> assignments;
};

// Splits the words at each standalone ":"; throws UsageError for an empty link or a word that
// is not PIN=VALUE after a module.
std::vector<ChainLink> parseChain(const std::vector<std::string>& words);

}  // namespace modhost
