// What a module library's file says about how it links: its format, the symbols it exports and
// the libraries it needs, read from the file without loading it (an ELF32 shared object or a
// PE32 DLL), so that the native validator can look at a win32 DLL too.
#pragma once

#include <string>
#include <vector>

namespace validate {

struct ExportedSymbol {
  std::string name;
  bool isCode = false;  // a function in executable code (not data, not forwarded elsewhere)
};

struct ImportedLibrary {
  std::string name;   // as the file names it: "KERNEL32.dll", "libc.so.6"
  int functions = 0;  // functions imported from it; 0 where the format does not say (ELF)
};

struct LibraryLinkage {
  std::string format;  // "ELF32 i386 shared object", "PE32 i386 DLL"
  bool windows = false;
  std::vector<ExportedSymbol> exports;
  std::vector<ImportedLibrary> imports;
  int undefinedSymbols = 0;           // ELF: symbols the library takes from the libraries it needs
  int ordinalOnlyExports = 0;         // PE: exports without a name
  std::vector<std::string> problems;  // the file is not a 32-bit x86 library, or is malformed
};

// Reads an ELF or PE file; false with a message when it is neither or cannot be read at all.
// A file that is read but wrong in part (another machine, a broken table) answers true with
// the problems listed.
bool readLibraryLinkage(const std::string& path, LibraryLinkage& linkage, std::string* error);

// True when the file starts as a PE image does (an "MZ" header leading to a "PE" signature).
bool isPeFile(const std::string& path);

}  // namespace validate
