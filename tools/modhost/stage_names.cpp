/*
 * Counts every name before numbering, so that even the first of a repeated name gets its number:
 * eq, reverb, reverb becomes eq, reverb#1, reverb#2.
 */
#include "stage_names.h"

#include <map>

namespace modhost {

std::vector<std::string> stageNames(const std::vector<std::string>& shortNames) {
  std::map<std::string, int> total, seen;
  for (const std::string& name : shortNames) ++total[name];
  std::vector<std::string> names;
  for (const std::string& name : shortNames)
    names.push_back(total[name] > 1 ? name + "#" + std::to_string(++seen[name]) : name);
  return names;
}

}  // namespace modhost
