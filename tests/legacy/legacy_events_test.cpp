// The legacy event queue: timed events split the host's process calls at their samples.
#include <cstdint>
#include <cstring>

#include "legacy/legacy_fixture.h"

namespace testing_support {
namespace {

using legacy_probe::kChoice;
using legacy_probe::kIn;
using legacy_probe::kLevel;
using legacy_probe::kToggle;
using Trace = std::vector<std::string>;

// A pin status event to queue. The time is an absolute clock value, not an offset into the block.
struct QueuedStatus {
  int time;
  int pin;
};

// One process call on a probe whose clock stands at 1000. Event times, the clock values after @
// and stillQueued are absolute, while the run offsets count from the start of the buffer.
struct SplitCase {
  const char* what;
  std::vector<QueuedStatus> events;  // queued in this order, all with status Streaming
  int sampleCount;
  Trace trace;
  int clockAfter;
  std::vector<int> stillQueued;
};

// The module renders up to the next due event, delivers it and renders on, so an event at 1016
// cuts 64 samples into 16 and 48. The block covers 1000 to 1063, which leaves an event at 1064
// queued. Past events are delivered at the current clock. A call with zero samples delivers the
// whole queue in time order without moving the clock, and still runs the routine once.
TEST(LegacyEvents, AProcessCallIsSplitExactlyAtEachEventsSample) {
  const SplitCase cases[] = {
      {"inside the block",
       {{1016, kIn}},
       64,
       {"run 0+16 @1000", "pin 0 -> 2 @1016", "run 16+48 @1016"},
       1064,
       {}},
      {"at the block's end", {{1064, kIn}}, 64, {"run 0+64 @1000"}, 1064, {1064}},
      {"in the past", {{990, kIn}}, 64, {"pin 0 -> 2 @1000", "run 0+64 @1000"}, 1064, {}},
      {"at the clock", {{1000, kIn}}, 64, {"pin 0 -> 2 @1000", "run 0+64 @1000"}, 1064, {}},
      {"two at once, in queue order",
       {{1016, kChoice}, {1016, kIn}},
       64,
       {"run 0+16 @1000", "pin 3 -> 2 @1016", "pin 0 -> 2 @1016", "run 16+48 @1016"},
       1064,
       {}},
      {"queued out of time order",
       {{1040, kChoice}, {1010, kIn}, {2000, kToggle}},
       64,
       {"run 0+10 @1000", "pin 0 -> 2 @1010", "run 10+30 @1010", "pin 3 -> 2 @1040", "run 40+24 @1040"},
       1064,
       {2000}},
      {"on the last sample",
       {{1063, kIn}},
       64,
       {"run 0+63 @1000", "pin 0 -> 2 @1063", "run 63+1 @1063"},
       1064,
       {}},
      {"zero samples deliver everything queued",
       {{1500, kChoice}, {1200, kIn}},
       0,
       {"pin 0 -> 2 @1000", "pin 3 -> 2 @1000", "run 0+0 @1000"},
       1000,
       {}},
      {"nothing queued, zero samples", {}, 0, {"run 0+0 @1000"}, 1000, {}},
      {"a negative count renders nothing", {}, -5, {"run 0+0 @1000"}, 1000, {}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case opens its own probe, so no queue or clock value carries over from the case before.
    LegacyProbe p = openLegacyProbe(1000);
    ASSERT_TRUE(p.instance);
    for (const QueuedStatus& e : c.events) p.queuePinStatus(e.time, e.pin, PinStatus::Streaming);
    ASSERT_TRUE(p->process(0, c.sampleCount));
    EXPECT_EQ(p.trace(), c.trace);
    EXPECT_EQ(p.clock(), c.clockAfter);
    EXPECT_EQ(p.queuedTimes(), c.stillQueued);
  }
}

// The 32-bit clock value `samples` after `clock`, wrapped as the host's counter wraps.
int clockAfter(int clock, int samples) {
  // The sum is made unsigned because signed overflow is undefined, while unsigned arithmetic
  // wraps. INT32_MAX - 15 plus 16 samples gives INT32_MIN.
  return static_cast<int>(static_cast<uint32_t>(clock) + static_cast<uint32_t>(samples));
}

TEST(LegacyEvents, EventsAreDeliveredAtTheirSamplesWhenTheClockWrapsInsideTheBlock) {
  const int start = INT32_MAX - 15;  // the clock wraps after 16 samples
  // After the wrap, late and next are negative while early is still positive. A plain signed
  // comparison would put early last, so the queue has to order times by their distance from the
  // clock.
  const int late = clockAfter(start, 40), early = clockAfter(start, 10), next = clockAfter(start, 70);
  const std::string at = " @" + std::to_string(start);
  LegacyProbe p = openLegacyProbe(start);
  ASSERT_TRUE(p.instance);
  p.queuePinStatus(late, kIn, PinStatus::Streaming);
  p.queuePinStatus(next, kToggle, PinStatus::Streaming);
  p.queuePinStatus(early, kChoice, PinStatus::Streaming);
  EXPECT_EQ(p.queuedTimes(), (std::vector<int>{early, late, next}));
  ASSERT_TRUE(p->process(0, 64));
  EXPECT_EQ(p.trace(), (Trace{"run 0+10" + at, "pin 3 -> 2 @" + std::to_string(early),
                              "run 10+30 @" + std::to_string(early), "pin 0 -> 2 @" + std::to_string(late),
                              "run 40+24 @" + std::to_string(late)}));
  EXPECT_EQ(p.clock(), clockAfter(start, 64));
  EXPECT_EQ(p.queuedTimes(), std::vector<int>{next});

  // A resync to a clock past the wrap brings the remaining event due.
  p->setSampleClock(clockAfter(start, 100));
  p->dispatch(ModuleOpcode::resyncClock);
  // The event was due 70 samples after the start. The new clock is at 100, so its time moves up to
  // the clock.
  EXPECT_EQ(p.queuedTimes(), std::vector<int>{clockAfter(start, 100)});
}

TEST(LegacyEvents, AnEventAtTheBlocksEndIsDeliveredBeforeTheNextCallRenders) {
  LegacyProbe p = openLegacyProbe(1000);
  ASSERT_TRUE(p.instance);
  p.queuePinStatus(1064, kIn, PinStatus::Streaming);
  ASSERT_TRUE(p->process(0, 64));
  // The log is cleared so that the trace holds the second call alone.
  p->clearLog();
  ASSERT_TRUE(p->process(0, 64));
  EXPECT_EQ(p.trace(), (Trace{"pin 0 -> 2 @1064", "run 0+64 @1064"}));
  EXPECT_EQ(p.clock(), 1128);
}

// Event times are measured from the clock, not from the start offset. With offset 8 and clock
// 1000, the event at 1010 comes after 10 samples, so the second run starts at 8 + 10 = 18 and
// covers the remaining 10.
TEST(LegacyEvents, TheSplitRoutineWritesTheWholeBlockFromTheStartOffset) {
  LegacyProbe p = openLegacyProbe(1000);
  ASSERT_TRUE(p.instance);
  // The zeros show which samples the routine left alone: everything outside 8 to 27.
  p->fill(legacy_probe::kOut, 0.0f);
  p.queuePinStatus(1010, kIn, PinStatus::Streaming);
  ASSERT_TRUE(p->process(8, 20));
  EXPECT_EQ(p.trace(), (Trace{"run 8+10 @1000", "pin 0 -> 2 @1010", "run 18+10 @1010"}));
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(p->buffer(legacy_probe::kOut)[i], i >= 8 && i < 28 ? 1.0f : 0.0f) << i;
}

TEST(LegacyEvents, ResyncTakesTheHostsClockAndBringsPastEventsDue) {
  host::HostSettings settings;
  // The call below has to run from clock 5000 past the event at 6000, which takes buffers longer
  // than 1000 samples.
  settings.bufferLength = 1100;
  LegacyProbe p = openLegacyProbe(1000, settings);
  ASSERT_TRUE(p.instance);
  p.queuePinStatus(6000, kChoice, PinStatus::Streaming);
  p.queuePinStatus(1200, kIn, PinStatus::Streaming);
  p->setSampleClock(5000);
  EXPECT_EQ(p->dispatch(ModuleOpcode::resyncClock), 0);
  EXPECT_EQ(p.clock(), 5000);
  // The event from 1200 is overdue and takes the new clock as its time; the one at 6000 is still
  // ahead and keeps its own.
  EXPECT_EQ(p.queuedTimes(), (std::vector<int>{5000, 6000}));

  ASSERT_TRUE(p->process(0, 1100));
  EXPECT_EQ(p.trace(),
            (Trace{"pin 0 -> 2 @5000", "run 0+1000 @5000", "pin 3 -> 2 @6000", "run 1000+100 @6000"}));
}

TEST(LegacyEvents, OpenStartsTheModulesClockFromTheHosts) {
  LegacyProbe p = openLegacyProbe(777);
  ASSERT_TRUE(p.instance);
  EXPECT_EQ(p.clock(), 777);
  ASSERT_TRUE(p->renderBlock());
  EXPECT_EQ(p.clock(), 777 + 64);
}

// One event value and what the pin holds after it. The expected number is in the form of the
// pinValue query: a sign-extended 16-bit number for Enum, a byte for Bool, the raw 32 bits for the
// rest.
struct ValueCase {
  const char* what;
  int pin;
  double before;  // written by the host first
  int32_t newValue;
  int expected;  // the pin's value afterwards, as the probe reads it
};

// Returns the bit pattern of the float, not its rounded value: -2.75f gives 0xC0300000. Events
// carry Float values in this form.
int32_t floatBits(float f) {
  int32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

TEST(LegacyEvents, APinStatusEventSetsThePinsValueByItsDataType) {
  const ValueCase cases[] = {
      {"Float, bit for bit", kLevel, 0.5, floatBits(-2.75f), floatBits(-2.75f)},
      {"Float in the pin's own storage", legacy_probe::kLoose, 0, floatBits(0.125f), floatBits(0.125f)},
      {"Enum takes the low 16 bits", kChoice, 1, 0x12345, 0x2345},
      {"Enum keeps the sign of the low 16 bits", kChoice, 1, 0xFFFF, -1},
      {"Bool: any nonzero value is 1", kToggle, 0, 7, 1},
      {"Bool: zero is 0", kToggle, 1, 0, 0},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.what);
    LegacyProbe p = openLegacyProbe(1000);
    ASSERT_TRUE(p.instance);
    // For the unbound Loose pin this write does not reach the module, where the value is still 0.
    p->setValue(c.pin, c.before);
    p.queuePinStatus(1000, c.pin, PinStatus::Changed, c.newValue);
    // If the pin already held the expected value, the check after the event would prove nothing.
    EXPECT_NE(p.value(c.pin), c.expected) << "the fixture must change the value";
    // The event is due at the current clock, so one sample is enough to deliver it.
    ASSERT_TRUE(p->process(0, 1));
    EXPECT_EQ(p.value(c.pin), c.expected);
  }
}

// An audio pin's value is a buffer pointer, so the 99 sent with the status must not overwrite it.
// The forwarded pin has no storage in the module, and its 42 goes out through a host callback
// instead.
TEST(LegacyEvents, AudioPinsKeepTheirBufferAndForwardedPinsHandTheValueToTheHost) {
  LegacyProbe p = openLegacyProbe(1000);
  ASSERT_TRUE(p.instance);
  const int buffer = p->dispatch(legacy_probe::pinBuffer, kIn);
  p.queuePinStatus(1000, kIn, PinStatus::Streaming, 99);
  p.queuePinStatus(1000, legacy_probe::kForwarded, PinStatus::Changed, 42);
  ASSERT_TRUE(p->process(0, 1));
  EXPECT_EQ(p->dispatch(legacy_probe::pinBuffer, kIn), buffer);
  auto forwarded = p->calls(HostOpcode::forwardPinValue);
  ASSERT_EQ(forwarded.size(), 1u);
  EXPECT_EQ(forwarded[0].index, legacy_probe::kForwarded);
  EXPECT_EQ(forwarded[0].value, 42);
}

// The probe sees status 1 inside the notification, but afterwards the pin reads Static. Streaming
// is a lasting state and stays.
TEST(LegacyEvents, AChangedStatusLastsOnlyForTheNotification) {
  LegacyProbe p = openLegacyProbe(1000);
  ASSERT_TRUE(p.instance);
  p.queuePinStatus(1000, kLevel, PinStatus::Changed);
  p.queuePinStatus(1000, kIn, PinStatus::Streaming);
  ASSERT_TRUE(p->process(0, 1));
  EXPECT_EQ(p.trace()[0], "pin 2 -> 1 @1000");
  EXPECT_EQ(p.status(kLevel), PinStatus::Static);
  EXPECT_EQ(p.status(kIn), PinStatus::Streaming);
}

TEST(LegacyEvents, TheHostsPinStatusCarriesThePinsValue) {
  LegacyProbe p = openLegacyProbe(1000);
  ASSERT_TRUE(p.instance);
  // The unbound pin's value lives in the module: only the event can bring it there.
  EXPECT_FALSE(p->setValue(legacy_probe::kLoose, 3.5));
  // The call takes no value, so the 3.5 that arrives is what the host kept from setValue, even
  // though that returned false.
  p->sendPinStatus(legacy_probe::kLoose, PinStatus::Changed);
  ASSERT_TRUE(p->process(0, 1));
  EXPECT_EQ(p.value(legacy_probe::kLoose), floatBits(3.5f));
}

TEST(LegacyEvents, AnEventThatFindsNoMemoryIsDropped) {
  LegacyProbe p = openLegacyProbe(1000);
  ASSERT_TRUE(p.instance);
  p.queuePinStatus(1010, kIn, PinStatus::Streaming);
  p->dispatch(legacy_probe::refuseMemory, 0, 1);
  p.queuePinStatus(1020, kChoice, PinStatus::Streaming);
  p->dispatch(legacy_probe::refuseMemory, 0, 0);
  // The event queued during the refusal is lost, and the one queued before it is untouched.
  EXPECT_EQ(p.queuedTimes(), std::vector<int>{1010});
  ASSERT_TRUE(p->process(0, 64));
  EXPECT_EQ(p.trace(), (Trace{"run 0+10 @1000", "pin 0 -> 2 @1010", "run 10+54 @1010"}));

  // A delivered event's memory is used again, so queueing works even while memory is refused.
  p->dispatch(legacy_probe::refuseMemory, 0, 1);
  // Time 1070 lies past the clock, now 1064, so the event stays in the queue where it can be seen.
  p.queuePinStatus(1070, kChoice, PinStatus::Streaming);
  p->dispatch(legacy_probe::refuseMemory, 0, 0);
  EXPECT_EQ(p.queuedTimes(), std::vector<int>{1070});
}

TEST(LegacyEvents, MainAnswersNullWhenTheModuleFindsNoMemory) {
  LegacyProbe p = openLegacyProbe(1000);
  ASSERT_TRUE(p.instance);
  // The refusal flag belongs to the library, not to an instance. An open probe can therefore
  // switch it for modules made later, and it has to be switched back before the test ends.
  p->dispatch(legacy_probe::refuseMemory, 0, 1);
  EXPECT_EQ(p.library->legacyMain()(nullptr), nullptr);
  EXPECT_FALSE(host::ModuleInstance::create(*p.library));
  p->dispatch(legacy_probe::refuseMemory, 0, 0);
}

TEST(LegacyEvents, EventsForNoPinOrOfOtherTypesAreDroppedSafely) {
  LegacyProbe p = openLegacyProbe(1000);
  ASSERT_TRUE(p.instance);
  // The targets are one below the first pin, one past the last, and one far outside.
  for (intptr_t target : {intptr_t{-1}, intptr_t{legacy_probe::kDeclared}, intptr_t{100000}})
    p->sendEvent(EventRecord{1000, EventType::pinStatus, PinStatus::Streaming, 1, target});
  for (int type : {1, 3, 5, int{EventType::methodCall}})
    p->sendEvent(EventRecord{1000, type, PinStatus::Streaming, 1, kIn});
  ASSERT_TRUE(p->process(0, 8));
  EXPECT_EQ(p.trace(), Trace{"run 0+8 @1000"});
  EXPECT_TRUE(p.queuedTimes().empty());
}

// The hook gets 5 as its first value and the low 16 bits of the second, so 0x10007 arrives as 7.
TEST(LegacyEvents, AForwardedEventReachesItsHookAtItsSample) {
  LegacyProbe p = openLegacyProbe(1000);
  ASSERT_TRUE(p.instance);
  p->sendEvent(EventRecord{1020, EventType::forwardedEvent, 5, 0x10007, 0});
  ASSERT_TRUE(p->process(0, 64));
  EXPECT_EQ(p.trace(), (Trace{"run 0+20 @1000", "forwarded 5,7 @1020", "run 20+44 @1020"}));
}

// The countdown of 64 runs out in the first call, but the event at 1100 holds the request back.
// The second call renders 36 samples to 1100, delivers the event, renders the other 28 and then
// asks once.
TEST(LegacyEvents, TheCountdownAsksToSleepOnlyWhileNothingIsQueued) {
  LegacyProbe p = openLegacyProbe(1000);
  ASSERT_TRUE(p.instance);
  p->dispatch(legacy_probe::startCountdown, 0, 64);
  p.queuePinStatus(1100, kLevel, PinStatus::Static);
  ASSERT_TRUE(p->process(0, 64));
  EXPECT_EQ(p->sleepRequests(), 0) << "an event is still waiting at 1100";
  EXPECT_EQ(p->dispatch(ModuleOpcode::canSleep), 0);
  ASSERT_TRUE(p->process(0, 64));  // renders to 1100, delivers the event, renders on
  EXPECT_EQ(p->sleepRequests(), 1);
  EXPECT_TRUE(p->sleeping());
  EXPECT_EQ(p->dispatch(ModuleOpcode::canSleep), 1);
  p.queuePinStatus(1128, kIn, PinStatus::Streaming);
  EXPECT_FALSE(p->sleeping()) << "a status wakes the module";
}

}  // namespace
}  // namespace testing_support
