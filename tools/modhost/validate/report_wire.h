// A check's report as lines of text, so that a child process can hand it to its parent through a
// pipe: one entry per line, fields separated by tabs, with tabs, newlines and backslashes escaped.
#pragma once

#include <string>

#include "check.h"

namespace validate {

std::string encodeReport(const CheckReport& report);
// False when the text is not a whole report (the child died while writing it).
bool decodeReport(const std::string& text, CheckReport& report);

}  // namespace validate
