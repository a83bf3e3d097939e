// modhost list: the modules modhost finds by short name, one line each.
#pragma once

namespace modhost {

// Prints each library of the module directory on stdout: its short name, its generation
// ("legacy" for one created through main) and its path; a library that cannot be used is
// listed with the reason. Returns the exit code.
int list();

}  // namespace modhost
