// The names a chain's modules go by in every message: the short name, numbered from 1 when the
// same name appears more than once (reverb#1, reverb#2), so that each message says which one.
#pragma once

#include <string>
#include <vector>

namespace modhost {

std::vector<std::string> stageNames(const std::vector<std::string>& shortNames);

}  // namespace modhost
