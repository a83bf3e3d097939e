/*
 * Turns a LIB argument into a loaded library in steps, each relying on the one before:
 * resolveModulePath picks an existing file, architectureProblem reads its header, and only then is
 * it loaded and checked for an entry point. Any step that fails ends in a UsageError, so a
 * returned pointer is never null. The short-name lookup and the listing both start from
 * moduleDirectory and host::libraryFileName, and nothing is cached between calls.
 */
#include "module_locator.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "errors.h"

namespace modhost {

namespace {

bool endsWith(const std::string& s, const std::string& suffix) {
  // The size test must come first: for a shorter s the unsigned subtraction would wrap and compare
  // would throw.
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool looksLikePath(const std::string& lib) {
  return lib.find('/') != std::string::npos || endsWith(lib, ".so") || endsWith(lib, ".dll");
}

std::string parentDirectory(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // "/modhost" gives "/" rather than an empty string, and a bare "modhost" gives ".".
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link to a library counts while a directory does not.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string joinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

// What kind of binary the file is, from its first bytes; empty when it is a 32-bit x86 ELF
// shared object, the only kind this program can load.
std::string architectureProblem(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[20] = {};
  file.read(reinterpret_cast<char*>(header), sizeof header);
  // A file that cannot be opened yields a count of 0 and so ends up as "is not a shared library".
  const std::streamsize got = file.gcount();
  if (got >= 2 && header[0] == 'M' && header[1] == 'Z')
    return "is a Windows DLL; modhost loads the linux32 build of a module (.so)";
  if (got < 20 || std::memcmp(header,
                              "\x7f"
                              "ELF",
                              4) != 0)
    return "is not a shared library";
  // Byte 4 is the ELF class (1 for 32-bit, 2 for 64-bit) and bytes 18 and 19 hold the machine, low
  // byte first: 0x3E 0x00 reads as 62. That is why 20 bytes are needed.
  const int elfClass = header[4];
  const int machine = header[18] | (header[19] << 8);
  constexpr int kMachine386 = 3, kMachineX8664 = 62;
  if (elfClass == 1 && machine == kMachine386) return "";
  if (elfClass == 2 && machine == kMachineX8664)
    return "is a 64-bit x86-64 library; modhost loads 32-bit x86 modules";
  return "is built for another architecture (ELF class " + std::to_string(elfClass) + ", machine " +
         std::to_string(machine) + "); modhost loads 32-bit x86 modules";
}

}  // namespace

std::string moduleDirectory() {
  char exe[4096];
  // readlink writes no terminator, so one byte of the buffer is held back for it.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return ".";
  exe[n] = '\0';
  return parentDirectory(parentDirectory(exe));  // <dist>/tools/modhost -> <dist>
}

std::vector<std::string> availableModules() {
  std::vector<std::string> names;
  const std::string suffix = host::libraryFileName("");
  DIR* dir = opendir(moduleDirectory().c_str());
  // A directory that cannot be opened counts as holding no modules, and resolveModulePath then
  // leaves "(available: ...)" out of its message.
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // A file named exactly like the suffix is skipped, as its short name would be empty.
    if (endsWith(name, suffix) && name.size() > suffix.size())
      names.push_back(name.substr(0, name.size() - suffix.size()));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

std::string resolveModulePath(const std::string& lib) {
  if (lib.empty()) throw UsageError("empty module name");
  // "rescaler.so" is therefore looked up from the working directory, and only a bare "rescaler" in
  // the module directory.
  if (looksLikePath(lib)) {
    if (!isRegularFile(lib)) throw UsageError("no module library at " + lib);
    return lib;
  }
  const std::string path = moduleDirectory() + "/" + host::libraryFileName(lib);
  if (!isRegularFile(path)) {
    const std::vector<std::string> known = availableModules();
    throw UsageError("unknown module '" + lib + "': no " + host::libraryFileName(lib) + " in " +
                     moduleDirectory() + (known.empty() ? "" : " (available: " + joinNames(known) + ")"));
  }
  return path;
}

std::string moduleShortName(const std::string& lib) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole name.
  std::string name = lib.substr(lib.find_last_of('/') + 1);
  for (const char* suffix : {".so", ".dll"})
    if (endsWith(name, suffix) && name.size() > std::strlen(suffix))
      name.resize(name.size() - std::strlen(suffix));
  return name;
}

std::unique_ptr<host::ModuleLibrary> loadModuleLibrary(const std::string& lib) {
  const std::string path = resolveModulePath(lib);
  // Checked before loading, so that a wrong build is explained in plain words instead of by the
  // loader's error.
  const std::string problem = architectureProblem(path);
  if (!problem.empty()) throw UsageError(path + " " + problem);
  std::string error;
  auto library = host::ModuleLibrary::load(path, &error);
  if (!library) throw UsageError("cannot load " + path + ": " + error);
  // Both exports must be there; a library with makeModule but no properties is refused even if it
  // has main, since isLegacyLibrary requires makeModule to be absent.
  const bool modern = library->getModuleProperties() != nullptr && library->makeModule() != nullptr;
  if (!modern && !isLegacyLibrary(*library))
    throw UsageError(path +
                     " holds no module (it exports neither getModuleProperties and makeModule nor main)");
  return library;
}

bool isLegacyLibrary(const host::ModuleLibrary& library) {
  return library.makeModule() == nullptr && library.symbol("main") != nullptr;
}

}  // namespace modhost
