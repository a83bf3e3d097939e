#include "allowed_libraries.h"

#include <cctype>

namespace validate {
namespace {

// DLLs that ship with every Windows a 32-bit host runs on.
const char* const kWindowsDlls[] = {
    "kernel32.dll", "kernelbase.dll", "ntdll.dll",   "user32.dll",   "gdi32.dll",    "advapi32.dll",
    "msvcrt.dll",   "ucrtbase.dll",   "shell32.dll", "ole32.dll",    "oleaut32.dll", "comctl32.dll",
    "comdlg32.dll", "shlwapi.dll",    "ws2_32.dll",  "wsock32.dll",  "winmm.dll",    "version.dll",
    "imm32.dll",    "rpcrt4.dll",     "secur32.dll", "crypt32.dll",  "bcrypt.dll",   "dbghelp.dll",
    "psapi.dll",    "setupapi.dll",   "uxtheme.dll", "dwmapi.dll",   "userenv.dll",  "wininet.dll",
    "winhttp.dll",  "iphlpapi.dll",   "mpr.dll",     "netapi32.dll", "msimg32.dll",  "dsound.dll",
    "opengl32.dll", "powrprof.dll",   "avrt.dll",    "winspool.drv",
};
// Windows' API sets ("api-ms-win-crt-runtime-l1-1-0.dll") resolve to its own DLLs.
const char* const kWindowsPrefixes[] = {"api-ms-win-", "ext-ms-win-"};
// Runtimes a compiler ships beside its programs, which Windows itself does not have.
const char* const kCompilerRuntimePrefixes[] = {
    "libstdc++", "libgcc_s",  "libwinpthread", "libgomp", "libssp", "libquadmath", "libatomic",
    "msvcp",     "vcruntime", "msvcr1",        "msvcr7",  "msvcr8", "msvcr9",      "concrt"};

// The C and C++ system libraries of a 32-bit Linux system.
const char* const kLinuxLibraries[] = {"libc.so.6",     "libm.so.6",       "libstdc++.so.6",
                                       "libgcc_s.so.1", "libpthread.so.0", "libdl.so.2",
                                       "librt.so.1",    "ld-linux.so.2",   "libmvec.so.1"};

// The runtimes of the compiler's sanitizers: a debugging build needs them, a shipped one never.
const char* const kSanitizerRuntimePrefixes[] = {"libasan.so", "libubsan.so", "libtsan.so", "liblsan.so"};

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool isSanitizerRuntime(const std::string& name) {
  for (const char* prefix : kSanitizerRuntimePrefixes)
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

std::string whyNotSystemLibrary(const std::string& name, bool windows) {
  if (!windows) {
    for (const char* library : kLinuxLibraries)
      if (name == library) return {};
    return "not a C or C++ system library";
  }
  // The Windows loader compares DLL names without regard to case.
  const std::string dll = lowered(name);
  for (const char* system : kWindowsDlls)
    if (dll == system) return {};
  for (const char* prefix : kWindowsPrefixes)
    if (dll.rfind(prefix, 0) == 0) return {};
  for (const char* prefix : kCompilerRuntimePrefixes)
    if (dll.rfind(prefix, 0) == 0) return "a compiler runtime Windows does not have: link it statically";
  return "not one of Windows' own DLLs";
}

}  // namespace validate
