// modhost info: what the host sees of a module, its descriptor and its pin table.
#pragma once

#include <string>

namespace modhost {

// Prints the descriptor and the pins of the library's module on stdout; throws UsageError
// when the library cannot be used. Returns the exit code.
int info(const std::string& lib);

// How info names a pin's direction and data type: "input", "setting", "audio", "list"...
std::string directionName(int direction);
std::string typeName(int type);

}  // namespace modhost
