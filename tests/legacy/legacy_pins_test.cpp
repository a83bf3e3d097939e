// Runtime pins of a legacy module: every declaration gets one, as in the oldest generation.
#include <cstring>

#include "legacy/legacy_fixture.h"

namespace testing_support {
namespace {

using namespace legacy_probe;

// Runtime pins and declarations share their numbering. If the skipped declaration got no pin, the
// ones after it would shift and events would reach the wrong pin.
TEST(LegacyPins, EveryDeclarationGetsARuntimePinWithItsOwnIndex) {
  LegacyProbe p = openLegacyProbe();
  ASSERT_TRUE(p.instance);
  EXPECT_EQ(p->dispatch(runtimePins), kDeclared);
  // SkipRuntime is not honoured: pin 8 is the skipped declaration, bound to its member.
  ASSERT_TRUE(p->setValue(kSkipped, 1.25));
  // The query returns the value's raw bits, so they are copied back into a float before comparing.
  float read;
  const int word = p.value(kSkipped);
  std::memcpy(&read, &word, sizeof read);
  EXPECT_EQ(read, 1.25f);
  EXPECT_EQ(p->dispatch(pinBuffer, kIn), static_cast<int>(reinterpret_cast<intptr_t>(p->buffer(kIn))));
}

// The query gives -1 for a pin without storage. The 0 for Loose is a real value, since 0.0f has
// all bits clear.
TEST(LegacyPins, AnUnboundWord32PinHasNoStorage) {
  LegacyProbe p = openLegacyProbe();
  ASSERT_TRUE(p.instance);
  EXPECT_EQ(p.value(kWord), -1);
  EXPECT_EQ(p.value(kLoose), 0) << "an unbound Float keeps its own storage";
}

TEST(LegacyPins, TheLastDeclarationRepeatsForFurtherHostPins) {
  host::HostSettings settings;
  // With ten declarations and two further host pins, the last declaration serves pins 9, 10 and
  // 11, each with a buffer of its own.
  settings.pinCount = kDeclared + 2;
  LegacyProbe p = openLegacyProbe(1000, settings);
  ASSERT_TRUE(p.instance);
  EXPECT_EQ(p->dispatch(runtimePins), kDeclared + 2);
  for (int pin = kExtra; pin < kDeclared + 2; ++pin)
    EXPECT_EQ(p->dispatch(pinBuffer, pin), static_cast<int>(reinterpret_cast<intptr_t>(p->buffer(pin))))
        << pin;
}

TEST(LegacyPins, WithoutAHostCallbackThereAreNoPinsAndRenderingGoesOn) {
  host::HostSettings settings;
  settings.withCallback = false;
  LegacyProbe p = openLegacyProbe(1000, settings);
  ASSERT_TRUE(p.instance);
  EXPECT_EQ(p->dispatch(runtimePins), 0);
  // No runtime pin exists to receive this event, and rendering must carry on regardless.
  p.queuePinStatus(0, kIn, PinStatus::Streaming);
  ASSERT_TRUE(p->renderBlock());
  EXPECT_EQ(p->buffer(kOut)[63], 1.0f);
  // The clock of 1000 given to the host never reaches the module, so one block of 64 ends at 64.
  EXPECT_EQ(p.clock(), 64) << "without a host the clock starts at 0";
  EXPECT_TRUE(p->calls().empty());
}

}  // namespace
}  // namespace testing_support
