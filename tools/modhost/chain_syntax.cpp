#include "chain_syntax.h"

#include "errors.h"

namespace modhost {

namespace {

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A route reads INPUT<-OUTPUT, or INPUT=^OUTPUT, which a shell takes without quotes (it reads
// "<" as a redirection). A word is the first kind when "<-" comes before any "=", so that a
// value may hold "<-" ("Input=@a<-b.wav"); the second is a PIN=VALUE whose value starts with "^".
bool readRoute(const std::string& word, const std::string& library, std::vector<PinRoute>& routes) {
  const size_t arrow = word.find("<-"), equals = word.find('=');
  PinRoute route;
  if (arrow != std::string::npos && arrow < equals) {
    route = PinRoute{word.substr(0, arrow), word.substr(arrow + 2), word};
  } else if (equals != std::string::npos && trimmed(word.substr(equals + 1)).rfind('^', 0) == 0) {
    route = PinRoute{word.substr(0, equals), trimmed(word.substr(equals + 1)).substr(1), word};
  } else {
    return false;
  }
  if (trimmed(route.input).empty() || trimmed(route.output).empty())
    throw UsageError("'" + word + "' after " + library +
                     " is not INPUT<-OUTPUT or INPUT=^OUTPUT (an input of " + library +
                     " and an output of the module before it, by label or index)");
  routes.push_back(route);
  return true;
}

}  // namespace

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
    } else if (!readRoute(word, current.library, current.routes)) {
      const size_t equals = word.find('=');
      if (equals == std::string::npos || equals == 0)
        throw UsageError("'" + word + "' after " + current.library +
                         " is not PIN=VALUE or INPUT<-OUTPUT (separate modules with a standalone ':')");
      current.assignments.push_back(PinAssignment{word.substr(0, equals), word.substr(equals + 1)});
    }
  }
  if (chain.back().library.empty())
    throw UsageError(chain.size() == 1 ? "no module given" : "the chain ends in ':' with no module after it");
  return chain;
}

}  // namespace modhost
