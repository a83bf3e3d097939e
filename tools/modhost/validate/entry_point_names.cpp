/*
 * Recognises export names that differ from an entry point's only by case or compiler decoration.
 * lookAlikeOf strips the decoration, lowers both sides and compares.
 */
#include "entry_point_names.h"

#include <cctype>

namespace validate {

const char* const kEntryPointNames[3] = {"getModuleProperties", "makeModule", "main"};

namespace {

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool isDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// The plain function name inside a decorated or mangled one (the name itself when it has none).
std::string undecorated(const std::string& name) {
  // For "?makeModule@@YA" the '@' is at 11, leaving 10 characters; without an '@' the rest of the
  // name is taken.
  if (name.size() > 1 && name[0] == '?') return name.substr(1, name.find('@', 1) - 1);
  if (name.rfind("_Z", 0) == 0) {
    // "_Z10makeModule" gives length 10 and i 4.
    size_t i = 2, length = 0;
    while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])))
      length = length * 10 + (name[i++] - '0');
    if (length > 0 && i + length <= name.size()) return name.substr(i, length);
  }
  std::string out = name;
  while (!out.empty() && (out[0] == '_' || out[0] == '@')) out.erase(0, 1);
  const size_t at = out.find('@');
  // Only an all-digit suffix is cut, so "makeModule@16" and "makeModule@@16" lose theirs but
  // "makeModule@x" keeps it.
  const size_t digits = at != std::string::npos ? out.find_first_not_of('@', at) : std::string::npos;
  if (digits != std::string::npos && isDigits(out.substr(digits))) out.erase(at);
  return out;
}

}  // namespace

const char* lookAlikeOf(const std::string& exportName) {
  const std::string plain = lowered(undecorated(exportName));
  for (const char* entry : kEntryPointNames)
    if (plain == lowered(entry) && exportName != entry) return entry;
  return nullptr;
}

}  // namespace validate
