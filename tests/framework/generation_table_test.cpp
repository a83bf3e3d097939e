// The generation table's run-time answers, as the host reads them for a library it loads.
#include <gtest/gtest.h>

#include "framework/generation.h"

namespace {

// Checks two lookups that need no loaded module: which generation's rules a reported SDK version
// falls under, and whether a declaration with given flags gets a runtime pin.
struct VersionCase {
  int sdkVersion;
  int hostedAs;  // the generation whose rules apply
};

TEST(GenerationTable, AReportedVersionIsHostedByTheNewestGenerationNotNewerThanIt) {
  // The versions sit on both sides of each boundary: 2119 still maps to 2080, while 2120 maps to
  // itself. A version below the oldest generation, such as 0, gets the oldest.
  const VersionCase cases[] = {{0, 2080},    {2080, 2080}, {2119, 2080}, {2120, 2120}, {2209, 2120},
                               {2210, 2210}, {2229, 2210}, {2230, 2230}, {9999, 2230}};
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.sdkVersion);
    EXPECT_EQ(generationOf(c.sdkVersion).sdkVersion, c.hostedAs);
  }
}

struct PinCase {
  const GenerationTraits* generation;
  int flags;
  bool getsRuntimePin;
};

TEST(GenerationTable, SkipRuntimeDropsARuntimePinOnlyWhereTheGenerationHonoursIt) {
  using namespace generations;
  constexpr int skip = PinFlags::SkipRuntime, keep = PinFlags::KeepRuntime;
  // Skip alone drops the pin for 2210 and 2230. Adding keep restores it on 2230, while 2080
  // creates the pin either way.
  const PinCase cases[] = {
      {&kG2080, skip, true},  {&kG2120, skip, true},  {&kLegacy, skip, true},
      {&kG2210, skip, false}, {&kG2230, skip, false}, {&kG2230, skip | keep, true},
      {&kG2210, 0, true},     {&kG2230, keep, true},  {&kG2080, skip | keep, true},
  };
  for (const PinCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.generation->sdkVersion << " flags " << c.flags);
    EXPECT_EQ(getsRuntimePin(*c.generation, c.flags), c.getsRuntimePin);
  }
}

}  // namespace
