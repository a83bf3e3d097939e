// What the reverb library tells the host about itself, and how it makes an instance.
#include <cstdio>

#include "framework/module_entry.h"
#include "reverb_module.h"

namespace {

constexpr int kReverbFlags = 0x240;
constexpr char kVersion[] = "v1.3.5";

// The library's about text, formatted whenever the host asks for the descriptor. It lives as
// long as the library, so the pointer the host keeps never dangles and is never released.
char aboutText[512];

// Called by the host to read the descriptor; not on the audio thread. For any index but 0 it
// writes nothing at all; sdkVersion is written last.
int describeReverb(int moduleIndex, ModuleProperties* properties) {
  if (moduleIndex != 0) return 0;
  std::snprintf(aboutText, sizeof aboutText, "Kalto-Reverb module %s\n", kVersion);
  properties->name = "Kalto-Reverb";
  properties->id = "Brisane PX Reverb ";
  properties->about = aboutText;
  properties->flags = kReverbFlags;
  properties->sdkVersion = kGeneration.sdkVersion;
  return 1;
}

}  // namespace

// makeModule's one allocation per instance is the whole module; the descriptor is the reverb's own.
const ModuleEntry kModuleEntry = moduleEntry<ReverbModule>(ModuleTexts{}, describeReverb);
