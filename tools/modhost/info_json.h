// modhost info --json: the descriptor and the pin table as one JSON object, for programs.
#pragma once

#include <string>

namespace modhost {

// Prints the library's descriptor and pins as JSON on stdout; throws UsageError when the
// library cannot be used. Returns the exit code.
int infoJson(const std::string& lib);

}  // namespace modhost
