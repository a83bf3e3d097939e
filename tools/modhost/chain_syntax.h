// The chain as written on the command line: LIB [PIN=VALUE ...] [: LIB [PIN=VALUE ...] ...].
// After a module other than the first, INPUT<-OUTPUT or INPUT=^OUTPUT says that the previous
// module's OUTPUT feeds this module's INPUT (each a label or an index).
#pragma once

#include <string>
#include <vector>

namespace modhost {

struct PinAssignment {
  std::string pin;    // label or index, as written
  std::string value;  // as written
};

struct PinRoute {
  std::string input;   // of this module: label or index, as written
  std::string output;  // of the previous module: label or index, as written
  std::string word;    // the whole route as written, for messages
};

struct ChainLink {
  std::string library;  // path or short name
  std::vector<PinAssignment> assignments;
  std::vector<PinRoute> routes;
};

// Splits the words at each standalone ":"; throws UsageError for an empty link or a word that
// is neither PIN=VALUE nor a route after a module.
std::vector<ChainLink> parseChain(const std::vector<std::string>& words);

}  // namespace modhost
