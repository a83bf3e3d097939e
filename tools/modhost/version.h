// What `modhost --version` prints: the program's version and the module generations it hosts.
#pragma once

#define MODHOST_VERSION "1.0.0"

namespace modhost {

constexpr char kVersionText[] =
    "modhost " MODHOST_VERSION
    "\nhosts module generations 2080, 2120, 2210 and 2230, and legacy modules (entry point main)";

}  // namespace modhost
