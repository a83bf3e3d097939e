// The names a host looks up in a module library, and the names it could mistake for them.
#pragma once

#include <string>

namespace validate {

// "getModuleProperties", "makeModule" and "main", exactly as exported.
extern const char* const kEntryPointNames[3];

// The entry point an exported name is a look-alike of, or null when it is an entry point's
// exact name or nothing like one. Treated as look-alikes of an entry point E:
//   - E in another case: "MakeModule", "makemodule", "GETMODULEPROPERTIES", "Main";
//   - E with the C decoration of a Windows compiler: "_makeModule" (cdecl), "_makeModule@16" and
//     "makeModule@16" (stdcall), "@makeModule@16" (fastcall), "makeModule@@16" (vectorcall);
//   - E as a C++ function of the global namespace, mangled: "?makeModule@@YA..." (Microsoft),
//     "_Z10makeModule..." (Itanium);
//   - any mix of the above ("_MakeModule@16").
// An exact "main" beside the modern pair is not a look-alike but a clash; the check tells that
// apart itself.
const char* lookAlikeOf(const std::string& exportName);

}  // namespace validate
