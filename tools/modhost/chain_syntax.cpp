#include "chain_syntax.h"

#include "errors.h"

namespace modhost {

std::vector<ChainLink> parseChain(const std::vector<std::string>& words) {
  std::vector<ChainLink> chain(1);
  for (const std::string& word : words) {
    ChainLink& current = chain.back();
    if (word == ":") {
      if (current.library.empty())
        throw UsageError("the chain has an empty link: ':' with no module before it");
      chain.emplace_back();
    } else if (current.library.empty()) {
      current.library = word;
    } else {
      const size_t equals = word.find('=');
      if (equals == std::string::npos || equals == 0)
        throw UsageError("'" + word + "' after " + current.library +
                         " is not PIN=VALUE (separate modules with a standalone ':')");
      current.assignments.push_back(PinAssignment{word.substr(0, equals), word.substr(equals + 1)});
    }
  }
  if (chain.back().library.empty())
    throw UsageError(chain.size() == 1 ? "no module given" : "the chain ends in ':' with no module after it");
  return chain;
}

}  // namespace modhost
