// Switching process routines, and the countdown to sleep as the host sees it.
#include <climits>

#include "framework/probe_fixture.h"

namespace testing_support {
namespace {

// The log is cleared after the first install, so an empty log means the second, identical install
// made no host call of any kind. The entry copied beforehand shows that the record kept its value
// too.
TEST(ProcessSwitching, TheSameRoutineAgainChangesNothing) {
  Probe p = openProbe(2230, probe::sixPlain);
  ASSERT_TRUE(p.instance);
  p.install(probe::writeOnes);
  const ProcessEntry installed = p->record()->process;
  p->clearLog();
  p.install(probe::writeOnes);
  EXPECT_TRUE(p->calls().empty());
  EXPECT_EQ(p->record()->process, installed);
}

// recordProcess is the record's process entry as noted with the callback. Were the host told
// before the record was written, the first change would still carry the empty entry copied before
// the install.
TEST(ProcessSwitching, ANewRoutineIsInTheRecordBeforeTheHostHears) {
  for (int generation : kGenerations) {
    SCOPED_TRACE(generation);
    Probe p = openProbe(generation, probe::sixPlain);
    ASSERT_TRUE(p.instance);
    const ProcessEntry empty = p->record()->process;
    p.install(probe::writeOnes);
    auto changes = p->calls(HostOpcode::processFunctionChanged);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NE(changes[0].recordProcess, empty);
    EXPECT_EQ(changes[0].recordProcess, p->record()->process);
    EXPECT_TRUE(p->process(0, 64));
    EXPECT_EQ(p->buffer(1)[63], 1.0f);

    p.install(probe::writeTwos);
    // The log is not cleared between the installs, so 2 is the total: one change for each routine.
    EXPECT_EQ(p->calls(HostOpcode::processFunctionChanged).size(), 2u);
    EXPECT_TRUE(p->process(0, 64));
    EXPECT_EQ(p->buffer(1)[0], 2.0f);
  }
}

// The first install leaves word1 at its default of 0, so 5 makes a different descriptor around the
// same routine and the host is told. Repeating 5 matches what is installed, and the count stays at
// 1.
TEST(ProcessSwitching, TheSameEntryWithOtherDescriptorWordsIsANewRoutine) {
  Probe p = openProbe(2230, probe::sixPlain);
  ASSERT_TRUE(p.instance);
  p.install(probe::writeOnes);
  p->clearLog();
  p.install(probe::writeOnes, 5);
  EXPECT_EQ(p->calls(HostOpcode::processFunctionChanged).size(), 1u);
  p.install(probe::writeOnes, 5);
  EXPECT_EQ(p->calls(HostOpcode::processFunctionChanged).size(), 1u);
}

TEST(ProcessSwitching, RoutinesRenderFromTheStartOffsetOnly) {
  Probe p = openProbe(2230, probe::sixPlain);
  ASSERT_TRUE(p.instance);
  p.install(probe::writeOnes);
  p->fill(1, 0.0f);
  EXPECT_TRUE(p->process(16, 8));
  // Offset 16 with 8 samples covers 16 to 23; the others must keep the zeros filled in beforehand.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p->buffer(1)[i], i >= 16 && i < 24 ? 1.0f : 0.0f) << i;
}

// The two lists run in step and need equal lengths, because one index reads both.
struct CountdownCase {
  const char* what;
  int countdown;
  std::vector<int> calls;          // samples per process call
  std::vector<int> sleepRequests;  // requests seen after each call, in total
};

// The request comes in the call that brings the count to zero. In the uneven case 1000 and 23
// leave 1, the third call uses it up and makes request 1, and the fourth finds nothing left and
// makes request 2.
TEST(Countdown, AsksToSleepOnceTheCountIsUsedUpAndOnEveryCallAfter) {
  const CountdownCase cases[] = {
      {"1024 in calls of 256", 1024, {256, 256, 256, 256, 256}, {0, 0, 0, 1, 2}},
      {"1024 in uneven calls", 1024, {1000, 23, 1, 1}, {0, 0, 1, 2}},
      {"a call longer than the count", 64, {1024, 1024}, {1, 2}},
      {"calls of 0 samples leave the count alone", 1, {0, 0, 1}, {0, 0, 1}},
      {"a used-up count asks even on 0 samples", 0, {0}, {1}},
      {"a negative sample count counts nothing", 10, {-5, 10}, {0, 1}},
  };
  for (const CountdownCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh probe for each case starts the request total at zero, and the block of 1024 holds
    // the longest call in the table.
    Probe p = openProbe(2230, probe::sixPlain, {}, 1024);
    ASSERT_TRUE(p.instance);
    p.install(probe::countdown);
    p->dispatch(probe::setSleepCountdown, 0, c.countdown);
    for (size_t i = 0; i < c.calls.size(); ++i) {
      p->sendPinStatus(0, PinStatus::Static);  // wakes it, so that every call reaches the module
      ASSERT_TRUE(p->process(0, c.calls[i]));
      EXPECT_EQ(p->sleepRequests(), c.sleepRequests[i]) << "after call " << i;
    }
  }
}

TEST(Countdown, NeverWrapsAroundToAPositiveCount) {
  Probe p = openProbe(2230, probe::sixPlain, {}, 1024);
  ASSERT_TRUE(p.instance);
  p.install(probe::countdown);
  // Taking 1024 from this value with wraparound would give INT_MAX - 1013, a large positive count
  // that would stop the sleep requests. The count has to stay at or below zero, with one request
  // in each of the three calls.
  p->dispatch(probe::setSleepCountdown, 0, INT_MIN + 10);
  for (int i = 0; i < 3; ++i) {
    p->sendPinStatus(0, PinStatus::Static);
    p->process(0, 1024);
    EXPECT_LE(p->dispatch(probe::sleepCountdown), 0);
  }
  EXPECT_EQ(p->sleepRequests(), 3);
}

TEST(Countdown, ASleepingModuleIsNotCalledUntilAStatusEventWakesIt) {
  Probe p = openProbe(2230, probe::sixPlain, {}, 256);
  ASSERT_TRUE(p.instance);
  p.install(probe::countdown);
  p->dispatch(probe::setSleepCountdown, 0, 256);
  EXPECT_TRUE(p->renderBlock());
  EXPECT_TRUE(p->sleeping());
  // Clearing the buffer tells a skipped block from a rendered one: the zeros survive while the
  // module sleeps, and 3.0 appears once the routine has run again.
  p->fill(1, 0.0f);
  EXPECT_FALSE(p->renderBlock());
  EXPECT_EQ(p->buffer(1)[0], 0.0f);
  EXPECT_EQ(p->blocksSlept(), 1);
  p->sendPinStatus(0, PinStatus::Streaming);
  EXPECT_FALSE(p->sleeping());
  EXPECT_TRUE(p->renderBlock());
  EXPECT_EQ(p->buffer(1)[0], 3.0f);
}

TEST(HostClock, AdvancesByTheBlockAndWrapsAroundPastTheLargestCount) {
  Probe p = openProbe(2230, probe::sixPlain, {}, 64);
  ASSERT_TRUE(p.instance);
  // With a block of 64, the first step passes INT_MAX by 33, which wraps to INT_MIN + 32; the
  // second adds another 64.
  p->setSampleClock(INT_MAX - 31);
  EXPECT_TRUE(p->renderBlock());
  EXPECT_EQ(p->sampleClock(), INT_MIN + 32);
  EXPECT_TRUE(p->renderBlock());
  EXPECT_EQ(p->sampleClock(), INT_MIN + 96);
}

}  // namespace
}  // namespace testing_support
