/*
 * Turns what an instance rendered into one flat run of floats, and a code address into text that
 * can be read in a report.
 */
#include "module_drive.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "module_session.h"

namespace validate {

void appendOutputs(host::ModuleInstance& instance, std::vector<float>& out) {
  for (int j : audioOutputs(instance)) {
    const std::vector<float>& buffer = instance.pin(j).buffer;
    // A buffer may be longer than the block; the rest is left out. Two outputs at block size 64
    // add 128 floats.
    out.insert(out.end(), buffer.begin(),
               buffer.begin() + std::min<size_t>(buffer.size(), instance.blockSize()));
  }
}

std::string codeAddressText(const void* address) {
  Dl_info info = {};
  char offset[32];
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
    std::snprintf(offset, sizeof offset, "%p", address);
    return offset;
  }
  std::string file = info.dli_fname;
  const size_t slash = file.rfind('/');
  if (slash != std::string::npos) file = file.substr(slash + 1);
  // Counted from the library's load base, so the figure does not change with where the library was
  // mapped.
  std::snprintf(offset, sizeof offset, "+0x%lx",
                static_cast<unsigned long>(static_cast<const char*>(address) -
                                           static_cast<const char*>(info.dli_fbase)));
  std::string text = file + offset;
  if (info.dli_sname != nullptr) {
    int status = -1;
    char* readable = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    text += std::string(" (") + (status == 0 && readable != nullptr ? readable : info.dli_sname) + ")";
    // The demangled text is malloc'ed and ours to free; null, after a failed demangling, is fine
    // here.
    std::free(readable);
  }
  return text;
}

}  // namespace validate
