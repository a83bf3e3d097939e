// What the reverb library tells the host about itself, and how it makes an instance.
#include <cstdio>
#include <new>

#include "framework/module_entry.h"
#include "reverb_module.h"

namespace {

constexpr int kReverbFlags = 0x240;
constexpr char kVersion[] = "v1.3.5";

// The library's about text, formatted whenever the host asks for the descriptor. It lives as
// long as the library, so the pointer the host keeps never dangles and is never released.
char aboutText[512];

}  // namespace

// Called by the host to read the descriptor; not on the audio thread. For any index but 0 it
// writes nothing at all; sdkVersion is written last.
int describeModule(int moduleIndex, ModuleProperties* properties) {
  if (moduleIndex != 0) return 0;
  std::snprintf(aboutText, sizeof aboutText, "Kalto-Reverb module %s\n", kVersion);
  properties->name = "Kalto-Reverb";
  properties->id = "Brisane PX Reverb ";
  properties->about = aboutText;
  properties->flags = kReverbFlags;
  properties->sdkVersion = kModuleGeneration;
  return 1;
}

// Called by the framework's makeModule, once per instance: the one allocation an instance makes.
ModuleBase* constructModule(HostCallback callback, void* hostHandle) {
  return new (std::nothrow) ReverbModule(callback, hostHandle);
}
