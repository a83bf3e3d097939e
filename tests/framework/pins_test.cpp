// Runtime pins built from the declarations, and events routed to them.
#include "framework/probe_fixture.h"

namespace testing_support {
namespace {

// Opens probe modules with different declaration layouts and host pin counts, then looks at the
// runtime pins through snapshots taken by the probe. The creation tests check how many pins exist,
// their types, and whether a value lives in the module or in the pin's own storage. The event
// tests send records to those pins and read from the probe's log what the module saw. Pins exist
// only after open, so an event sent earlier has nothing to reach.
constexpr int kNoType = -1;  // a runtime pin the framework left empty
constexpr int kOwnCount = host::HostSettings::kDeclaredPins;

// One layout and host count with the pins expected from them. The same row runs for every
// generation it lists, so generations that differ need rows of their own.
struct CreationCase {
  const char* what;
  std::vector<int> generations;
  probe::Layout layout;
  int hostCount;
  // Per runtime pin: data type, and whether its value lives in the module (bound) or not.
  std::vector<int> types;
  // Must be as long as types, since the test indexes both with the same runtime pin number.
  std::vector<bool> bound;
};

// The host count limits the result: with a count of 2, six declarations give two pins. With a
// count of 8, the pins beyond the declarations either repeat the last one, unbound, or stay empty.
// A skipped declaration leaves no gap: types 5, 6, 5 become 5, 5, and the third declaration moves
// to runtime pin 1.
const std::vector<CreationCase> kCreationCases = {
    {"six plain declarations",
     {2080, 2120, 2210, 2230},
     probe::sixPlain,
     kOwnCount,
     {5, 5, 6, 0, 4, 8},
     {true, true, true, true, true, true}},
    {"host holds fewer pins than declared", {2080, 2230}, probe::sixPlain, 2, {5, 5}, {true, true}},
    {"last audio pin repeats",
     {2080, 2120, 2210, 2230},
     probe::duplicateAudio,
     8,
     {5, 5, 6, 5, 5, 5, 5, 5},
     {true, true, true, false, false, false, false, false}},
    {"no repeat leaves extra pins empty",
     {2080, 2230},
     probe::noDuplicate,
     8,
     {5, 5, 6, 5, kNoType, kNoType, kNoType, kNoType},
     {true, true, true, false, false, false, false, false}},
    {"skipped declaration gets no runtime pin",
     {2210, 2230},
     probe::skipMiddle,
     kOwnCount,
     {5, 5},
     {true, true}},
    {"older generations ignore the skip flag",
     {2080, 2120},
     probe::skipMiddle,
     kOwnCount,
     {5, 6, 5},
     {true, true, true}},
    {"keep cancels skip", {2210, 2230}, probe::skipKeepMiddle, kOwnCount, {5, 6, 5}, {true, true, true}},
    {"a skipped last declaration does not repeat",
     {2210, 2230},
     probe::duplicateSkipped,
     8,
     {5, 5, 6, kNoType, kNoType, kNoType, kNoType, kNoType},
     {true, true, true, false, false, false, false, false}},
    {"older generations repeat it all the same",
     {2080, 2120},
     probe::duplicateSkipped,
     8,
     {5, 5, 6, 5, 5, 5, 5, 5},
     {true, true, true, false, false, false, false, false}},
};

TEST(PinCreation, RuntimePinsFollowTheDeclarationsAndTheHostCount) {
  for (const CreationCase& c : kCreationCases) {
    for (int generation : c.generations) {
      SCOPED_TRACE(std::string(c.what) + ", generation " + std::to_string(generation));
      host::HostSettings settings;
      settings.pinCount = c.hostCount;
      Probe p = openProbe(generation, c.layout, settings);
      ASSERT_TRUE(p.instance);
      ASSERT_EQ(p.runtimePins(), static_cast<int>(c.types.size()));
      for (int j = 0; j < static_cast<int>(c.types.size()); ++j) {
        SCOPED_TRACE("runtime pin " + std::to_string(j));
        const probe::PinSnapshot s = p.pin(j);
        // Index, status and owner are set even for a pin that was left empty, so they are checked
        // before the early continue.
        EXPECT_EQ(s.index, j);
        EXPECT_EQ(s.status, PinStatus::Static);
        EXPECT_EQ(s.module, p->module());
        if (c.types[j] == kNoType) {
          EXPECT_EQ(s.value, nullptr);
          continue;
        }
        EXPECT_EQ(s.dataType, c.types[j]);
        EXPECT_EQ(s.boundToModule == 1, c.bound[j]);
        if (!c.bound[j] && c.types[j] == PinDataType::AudioBuffer) {  // own storage: the host's buffer
          EXPECT_EQ(s.storage, reinterpret_cast<uintptr_t>(p->buffer(j)));
        }
      }
    }
  }
}

// With guard zones the module is handed the address past the front guard, bound or not, and a
// block written from there leaves both guards as they were.
TEST(PinCreation, GuardZonesSurroundEveryBufferAndTheModuleSeesTheirInside) {
  // Guard 0 is the plain case, where the module's address is the start of the buffer. Guard 5
  // makes each buffer 64 + 2 * 5 = 74 samples long, with the block at indices 5 to 68.
  for (int guard : {0, 5}) {
    SCOPED_TRACE("guard " + std::to_string(guard));
    host::HostSettings settings;
    settings.pinCount = 8;
    settings.guardSamples = guard;
    Probe p = openProbe(2230, probe::duplicateAudio, settings, 64);
    ASSERT_TRUE(p.instance);
    // In this layout pins 0 and 1 are bound to the module, while 3, 4 and 7 are unbound, so both
    // ways of handing over the address are covered.
    for (int j : {0, 1, 3, 4, 7}) {
      host::HostPin& pin = p->pin(j);
      ASSERT_EQ(pin.buffer.size(), 64u + 2 * guard);
      EXPECT_EQ(pin.length(), 64);
      EXPECT_EQ(p->buffer(j), pin.buffer.data() + guard);
      const probe::PinSnapshot s = p.pin(j);
      // A bound pin's value points at the module's own float pointer, which has to be read to get
      // the buffer. An unbound pin keeps the address in its storage.
      const void* seen =
          s.boundToModule == 1 ? *static_cast<float**>(s.value) : reinterpret_cast<void*>(s.storage);
      EXPECT_EQ(seen, p->buffer(j)) << "pin " << j;
    }
    p.install(probe::writeOnes);
    p->process(0, 64);
    const std::vector<float>& out = p->pin(1).buffer;
    // Runs over the whole buffer, guards included: ones are expected inside the block and the
    // initial zeros everywhere else.
    for (int i = 0; i < static_cast<int>(out.size()); ++i)
      EXPECT_EQ(out[i], i >= guard && i < guard + 64 ? 1.0f : 0.0f) << i;
  }
}

TEST(PinCreation, TheLastDeclarationIsAskedForAgainAfterTheLoop) {
  Probe p = makeProbe(2230, probe::sixPlain);
  ASSERT_TRUE(p.instance);
  p->clearLog();
  p->open();
  // Indices 0 to 5 are answered and 6 ends the loop; the final 5 is the last declaration being
  // asked for again.
  EXPECT_EQ(p.reports(probe::pinAsked), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 5}));
}

TEST(PinCreation, AModuleWithoutDeclarationsAsksForIndexMinusOne) {
  host::HostSettings settings;
  settings.pinCount = 2;
  Probe p = makeProbe(2230, probe::noPins, settings);
  ASSERT_TRUE(p.instance);
  p->clearLog();
  p->open();
  // Index 0 is already refused, which leaves a count of zero, and the request for the last
  // declaration then becomes 0 - 1 = -1.
  EXPECT_EQ(p.reports(probe::pinAsked), (std::vector<int>{0, -1}));
  EXPECT_EQ(p.runtimePins(), 2);
  EXPECT_EQ(p.pin(1).value, nullptr);
}

TEST(PinCreation, UnboundPinsGetStorageByDataTypeAndGeneration) {
  for (int generation : kGenerations) {
    SCOPED_TRACE(generation);
    Probe p = openProbe(generation, probe::unboundTypes);
    ASSERT_TRUE(p.instance);
    ASSERT_EQ(p.runtimePins(), 6);
    for (int j : {0, 1, 2}) {  // Enum, Bool, Float: their own zeroed storage
      const probe::PinSnapshot s = p.pin(j);
      EXPECT_NE(s.value, nullptr);
      EXPECT_EQ(s.boundToModule, 0);
      EXPECT_EQ(s.storage, 0u);
    }
    // Word32 has storage from 2210 on; in 2080 and 2120 the pin's value stays null.
    EXPECT_EQ(p.pin(3).value != nullptr, generation >= 2210);  // Word32
    EXPECT_EQ(p.pin(4).storage, reinterpret_cast<uintptr_t>(p->buffer(4)));
    EXPECT_EQ(p.pin(5).value, nullptr);  // type 7 has no storage
  }
}

TEST(PinCreation, NoPinsWhenTheHostHoldsNone) {
  // A negative count is treated like zero and must not reach the allocation as a size.
  for (int count : {0, -3}) {
    host::HostSettings settings;
    settings.pinCount = count;
    Probe p = openProbe(2230, probe::sixPlain, settings);
    ASSERT_TRUE(p.instance);
    EXPECT_EQ(p.runtimePins(), 0);
    p->sendPinStatus(0, PinStatus::Streaming);
    EXPECT_TRUE(p->calls(probe::statusSeen).empty());
  }
}

TEST(PinCreation, ASecondOpenWithoutPinsDropsTheFirstOpensPins) {
  Probe p = openProbe(2230, probe::sixPlain);
  ASSERT_TRUE(p.instance);
  ASSERT_GT(p.runtimePins(), 0);
  // Changes the live host between the two opens. Pins kept from the first open would still take
  // the event sent below, and the log would show it.
  p->settings().pinCount = 0;
  p->open();
  EXPECT_EQ(p.runtimePins(), 0);
  p->clearLog();
  p->sendPinStatus(0, PinStatus::Streaming);
  EXPECT_TRUE(p->calls(probe::statusSeen).empty());
}

TEST(PinCreation, NoPinsWhenThePinArrayCannotBeAllocated) {
  host::HostSettings settings;
  settings.overrideAnswer = [](const host::CallbackCall& c) -> std::optional<int> {
    // Claims 2147483647 pins, an array too large to allocate. The module must then go on with no
    // pins, drop events and still render, as the rest of the test checks.
    if (c.opcode == HostOpcode::getPinCount) return 0x7FFFFFFF;
    return std::nullopt;
  };
  Probe p = openProbe(2230, probe::sixPlain, settings);
  ASSERT_TRUE(p.instance);
  EXPECT_EQ(p.runtimePins(), 0);
  p->sendPinStatus(0, PinStatus::Streaming);
  EXPECT_TRUE(p->calls(probe::statusSeen).empty());
  p.install(probe::writeOnes);
  EXPECT_TRUE(p->renderBlock());
  EXPECT_EQ(p->buffer(1)[0], 1.0f);
}

// Keeps the status the module sees inside its hook apart from the one left on the pin afterwards,
// because the two differ for Changed.
struct StatusCase {
  int sent;
  int seenDuringCall;
  int afterwards;
};

TEST(PinEvents, StatusReachesTheModuleAndChangedFallsBackToStatic) {
  const StatusCase cases[] = {
      {PinStatus::Changed, PinStatus::Changed, PinStatus::Static},
      {PinStatus::Streaming, PinStatus::Streaming, PinStatus::Streaming},
      {PinStatus::Static, PinStatus::Static, PinStatus::Static},
  };
  for (int generation : kGenerations) {
    for (const StatusCase& c : cases) {
      SCOPED_TRACE("generation " + std::to_string(generation) + ", status " + std::to_string(c.sent));
      Probe p = openProbe(generation, probe::sixPlain);
      ASSERT_TRUE(p.instance);
      // The hook's value is what was sent, while the snapshot below is taken after the event has
      // been handled. Changed therefore shows in the log but reads Static on the pin; Streaming
      // stays until another status arrives.
      p->sendPinStatus(2, c.sent);
      auto seen = p->calls(probe::statusSeen);
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].index, 2);
      EXPECT_EQ(seen[0].value, c.seenDuringCall);
      EXPECT_EQ(p.pin(2).status, c.afterwards);
    }
  }
}

TEST(PinEvents, EventsForMissingPinsOrUnknownTypesAreIgnored) {
  Probe unopened = makeProbe(2230, probe::sixPlain);
  ASSERT_TRUE(unopened.instance);
  unopened->sendPinStatus(0, PinStatus::Streaming);  // before open: there are no pins yet
  EXPECT_TRUE(unopened->calls(probe::statusSeen).empty());

  Probe p = openProbe(2230, probe::sixPlain);
  ASSERT_TRUE(p.instance);
  p->clearLog();
  // Six pins make 5 the last valid target, so 6 tests the exact edge and 0x7FFFFFFF the largest
  // int.
  for (int target : {-1, 6, 1000, 0x7FFFFFFF}) p->sendPinStatus(target, PinStatus::Streaming);
  // Type 5 is not a known event, and the method call after it carries an entry of 0. Neither may
  // log a hook call or change pin 0.
  p->sendEvent(EventRecord{0, 5, PinStatus::Streaming, 0, 0});
  p->sendEvent(EventRecord{0, EventType::methodCall, 0, 0, 0});
  EXPECT_TRUE(p->calls().empty());
  EXPECT_EQ(p.pin(0).status, PinStatus::Static);
}

TEST(PinEvents, MethodCallRunsTheNamedMemberFunction) {
  for (int generation : kGenerations) {
    Probe p = openProbe(generation, probe::sixPlain);
    ASSERT_TRUE(p.instance);
    // The entry is an address inside the loaded module, so the probe has to report it before the
    // event can carry it in its last field.
    const int entry = p->dispatch(probe::methodEntry);
    p->sendEvent(EventRecord{0, EventType::methodCall, 0, 0, entry});
    EXPECT_EQ(p->calls(probe::methodCalled).size(), 1u) << generation;
  }
}

TEST(PinEvents, ForwardedEventPassesTheLowSixteenBitsOfValueB) {
  Probe p = openProbe(2230, probe::sixPlain);
  ASSERT_TRUE(p.instance);
  p->sendEvent(EventRecord{4321, EventType::forwardedEvent, 17, 0x12345, 0});
  // The low half of 0x18000 is 0x8000, which read as a signed 16-bit number is -32768. The first
  // event's 0x2345 has its top bit clear and stays positive. The target -2 shows that this index
  // is passed on without being checked against the pins.
  p->sendEvent(EventRecord{99, EventType::forwardedEvent, -2, 0x18000, 0});
  auto calls = p->calls(probe::forwardedEvent);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].index, 17);
  EXPECT_EQ(calls[0].value, 0x2345);
  EXPECT_EQ(calls[0].data, 4321);
  EXPECT_EQ(calls[1].index, -2);
  EXPECT_EQ(calls[1].value, -32768);
}

}  // namespace
}  // namespace testing_support
