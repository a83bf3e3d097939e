// Texts that modules carry (names, labels, list entries, about texts) made fit for a UTF-8
// terminal. The modules are built for Windows, whose texts are in its Western code page
// (Windows-1252): "0\xBA" there is "0º". Text that is already valid UTF-8 is kept as it is.
#pragma once

#include <string>

namespace modhost {

// The text in UTF-8; "" for null.
std::string displayText(const char* text);

}  // namespace modhost
