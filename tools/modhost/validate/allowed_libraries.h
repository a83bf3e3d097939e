// The libraries a module may need at run time: only what every machine of its platform has.
#pragma once

#include <string>

namespace validate {

// Why a needed library is not one every machine has, or empty when it is: a win32 DLL may
// import only Windows' own DLLs, a shared object only the C and C++ system libraries.
std::string whyNotSystemLibrary(const std::string& name, bool windows);
// True for a sanitizer's runtime (libasan.so.8): the mark of a debugging build, worth a warning.
bool isSanitizerRuntime(const std::string& name);

}  // namespace validate
