// The granulator's host-facing side: descriptor, pins, the routine chosen on each status
// change, the status reports, silence and sleep, and the tables shared between instances.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "granulator_fixture.h"
#include "granulator_queries.h"

namespace testing_support {
namespace {

// The UTF-8 form also ends in the byte 0xBA, so finding that byte is not enough; the second check
// rules out the two-byte sequence.
TEST_F(Granulator, WritesItsDegreeSignsAsTheCodePagesSingleByte) {
  ModuleProperties p{};
  ASSERT_EQ(library->getModuleProperties()(0, &p), 1);
  EXPECT_NE(std::strchr(p.about, '\xBA'), nullptr) << "the degree sign is the single byte 0xBA";
  EXPECT_EQ(std::strstr(p.about, "\xC2\xBA"), nullptr) << "not its UTF-8 form";
}

// Which routine the module runs, told apart by what a block leaves in the latency buffer: with
// "Gliss Allowance" 4 a fixed-pitch grain reports 20 ms (2.0), a variable-pitch one 80 ms
// (8.0), and silence leaves the buffer alone.
enum class Routine { Fixed, Variable, Silence };

// Renders at least one grain interval, so the last latency sample comes from a grain the
// current routine started.
Routine routineOf(host::ModuleInstance& m) {
  // The value is set without a status message, so asking for the routine does not itself make the
  // module choose again.
  m.setValue(kGlissAllowance, 4);
  m.fill(kLatency, -1.0f);
  const int last = m.blockSize() - 1;
  // The loop renders at least 883 samples, one more than the 882 of a 20 ms interval. With blocks
  // of 64 that is 14 calls, or 896 samples.
  for (int done = 0; done <= 882; done += m.blockSize()) {
    // Refilling before each call makes the zeros checked below proof that the silent routine wrote
    // them.
    m.fill(kOutput, -1.0f);
    // The call goes through the record because renderBlock refuses to render a module that has
    // gone to sleep.
    m.record()->process(m.module(), 0, m.blockSize());
  }
  const float latency = m.buffer(kLatency)[last];
  // An exact comparison works since the marker is only ever left untouched, never computed.
  if (latency == -1.0f) {
    for (int i = 0; i <= last; ++i) EXPECT_EQ(m.buffer(kOutput)[i], 0.0f) << i;
    return Routine::Silence;
  }
  EXPECT_NEAR(latency, latency < 5.0f ? 2.0f : 8.0f, 1e-5f);
  return latency < 5.0f ? Routine::Fixed : Routine::Variable;
}

const char* nameOf(Routine r) {
  return r == Routine::Fixed ? "Fixed" : r == Routine::Variable ? "Variable" : "Silence";
}

// Setting Grain Pitch alone changes nothing: the routine chosen on opening stays until a status
// message arrives, and only then does the value 1 count.
TEST_F(Granulator, OpenRendersFixedPitchGrainsWhateverGrainPitchHolds) {
  auto m = open(64);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->calls(HostOpcode::processFunctionChanged).size(), 1u);
  EXPECT_TRUE(m->statusReports().empty());
  m->setValue(kGrainPitch, 1);
  EXPECT_EQ(nameOf(routineOf(*m)), std::string("Fixed"));
  m->sendPinStatus(kInput, PinStatus::Streaming);
  EXPECT_EQ(nameOf(routineOf(*m)), std::string("Variable"));
}

struct StatusCase {
  const char* what;
  std::vector<std::pair<int, int>> events;  // pin, status, in order
  int onOff;
  int grainPitch;
  int reported;  // for both outputs, on the last event
  Routine routine;
};

TEST_F(Granulator, EachStatusChangeReportsTheHighestInputStatusAndPicksTheRoutine) {
  using namespace PinStatus;
  // The reported status and the routine are separate results. A changed input is reported as
  // Changed, yet only Streaming makes the module render. Switching off silences it while Streaming
  // is still reported. Max Buffer and Grain Pitch are left out of the highest status, so they
  // report Static when they alone stream.
  const StatusCase cases[] = {
      {"input streaming", {{kInput, Streaming}}, 1, 0, Streaming, Routine::Fixed},
      {"input streaming, Variable", {{kInput, Streaming}}, 1, 1, Streaming, Routine::Variable},
      {"a list pin streaming counts", {{kEnvelopeType, Streaming}}, 1, 0, Streaming, Routine::Fixed},
      {"the last input counts", {{kGlissAllowance, Streaming}}, 1, 1, Streaming, Routine::Variable},
      {"Max Buffer does not count", {{kMaxBuffer, Streaming}}, 1, 0, Static, Routine::Silence},
      {"Grain Pitch does not count", {{kGrainPitch, Streaming}}, 1, 1, Static, Routine::Silence},
      {"a changed input", {{kInput, Changed}}, 1, 0, Changed, Routine::Silence},
      {"streaming input, changed pitch",
       {{kInput, Streaming}, {kPitch, Changed}},
       1,
       0,
       Streaming,
       Routine::Fixed},
      {"switched off", {{kInput, Streaming}}, 0, 0, Streaming, Routine::Silence},
      {"input stops", {{kInput, Streaming}, {kInput, Static}}, 1, 0, Static, Routine::Silence},
      {"Grain Pitch switches a streaming module",
       {{kInput, Streaming}, {kGrainPitch, Changed}},
       1,
       1,
       Streaming,
       Routine::Variable},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = open(64);
    ASSERT_TRUE(m);
    m->setValue(kOffOn, c.onOff);
    m->setValue(kGrainPitch, c.grainPitch);
    m->setSampleClock(7000);
    for (const auto& event : c.events) {
      // Clearing before each event leaves only the last event's calls in the log, which are the
      // ones checked.
      m->clearLog();
      m->sendPinStatus(event.first, event.second);
    }
    const auto& calls = m->calls();
    // More than four calls are allowed, since a change of routine is announced to the host as
    // well.
    ASSERT_GE(calls.size(), 4u);
    // The clock is read afresh before each of the two reports, Latency first and Output second.
    // Both must carry the clock set above.
    EXPECT_EQ(calls[0].opcode, HostOpcode::getSampleClock);
    EXPECT_EQ(calls[1].opcode, HostOpcode::setPinStatus);
    EXPECT_EQ(calls[2].opcode, HostOpcode::getSampleClock);
    EXPECT_EQ(calls[3].opcode, HostOpcode::setPinStatus);
    ASSERT_EQ(m->statusReports().size(), 2u);
    EXPECT_EQ(m->statusReports()[0].pin, kLatency);
    EXPECT_EQ(m->statusReports()[1].pin, kOutput);
    for (const host::StatusReport& r : m->statusReports()) {
      EXPECT_EQ(r.status, c.reported);
      EXPECT_EQ(r.clock, 7000);
    }
    EXPECT_STREQ(nameOf(routineOf(*m)), nameOf(c.routine));
  }
}

// The module opens with the fixed routine, and both messages lead to that same routine, so the
// second one sends its two reports but announces no change.
TEST_F(Granulator, ReportsBothOutputsOnEveryChangeAndSwitchesOnlyWhenTheRoutineDiffers) {
  auto m = open(64);
  ASSERT_TRUE(m);
  m->sendPinStatus(kInput, PinStatus::Streaming);
  m->clearLog();
  m->sendPinStatus(kPitch, PinStatus::Streaming);
  EXPECT_EQ(m->statusReports().size(), 2u);
  EXPECT_TRUE(m->calls(HostOpcode::processFunctionChanged).empty());
}

struct SleepCase {
  int blockSize;
  int callSize;
  int firstRequestingCall;  // 1-based
};

TEST_F(Granulator, AsksToSleepAfterTwoBlocksOfSilence) {
  // The countdown is twice the block size in samples, and the call that uses it up makes the first
  // request. For blocks of 100 and calls of 30, six calls make 180 and the seventh passes 200. For
  // 1024 and 256, the eighth call reaches 2048 exactly.
  const SleepCase cases[] = {{1024, 1024, 2}, {1024, 256, 8}, {64, 64, 2}, {100, 30, 7}, {1000, 300, 7}};
  for (const SleepCase& c : cases) {
    SCOPED_TRACE("block " + std::to_string(c.blockSize) + ", calls of " + std::to_string(c.callSize));
    auto m = open(c.blockSize);
    ASSERT_TRUE(m);
    m->fill(kInput, 0.5f);
    m->sendPinStatus(kInput, PinStatus::Streaming);
    // Rendering real grains first shows that silence takes over from a running routine, not merely
    // from a fresh module.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(m->renderBlock());
    m->sendPinStatus(kInput, PinStatus::Static);
    m->fill(kLatency, -1.0f);
    for (int call = 1; call <= c.firstRequestingCall + 1; ++call) {
      m->fill(kOutput, 1.0f);
      // Straight through the record, as a host that ignores the request would call it.
      m->record()->process(m->module(), 0, c.callSize);
      EXPECT_EQ(m->buffer(kOutput)[0], 0.0f);
      EXPECT_EQ(m->buffer(kLatency)[0], -1.0f) << "silence leaves the latency alone";
      // After the first request each further silent call adds one more, so the count grows by one
      // per call.
      EXPECT_EQ(m->sleepRequests(), std::max(0, call - c.firstRequestingCall + 1)) << "call " << call;
    }
  }
}

TEST_F(Granulator, EveryStatusChangeWhileSilentRestartsTheCountdown) {
  auto m = open(1024);
  ASSERT_TRUE(m);
  m->sendPinStatus(kInput, PinStatus::Static);
  // Two calls make 2000 of the 2048 samples. Without the restart by the status change, the third
  // call would pass the limit and ask for sleep.
  ASSERT_TRUE(m->process(0, 1000));
  ASSERT_TRUE(m->process(0, 1000));
  m->sendPinStatus(kPitch, PinStatus::Changed);
  ASSERT_TRUE(m->process(0, 1000));
  ASSERT_TRUE(m->process(0, 1000));
  EXPECT_EQ(m->sleepRequests(), 0);
  m->setBlockSize(16);  // the next countdown uses the new block size
  m->sendPinStatus(kPitch, PinStatus::Static);
  // The countdown is now 2 * 16 = 32 samples: 31 leave one, the empty call leaves it there, and
  // the single sample uses it up.
  ASSERT_TRUE(m->process(0, 31));
  ASSERT_TRUE(m->process(0, 0));
  EXPECT_EQ(m->sleepRequests(), 0) << "a call of no samples counts nothing";
  ASSERT_TRUE(m->process(0, 1));
  EXPECT_EQ(m->sleepRequests(), 1);
  m->record()->process(m->module(), 0, 0);
  EXPECT_EQ(m->sleepRequests(), 2) << "once used up, every call asks again";
}

TEST_F(Granulator, ABlockSizeWhoseDoubleOverflowsStillCountsDown) {
  // Twice 1 << 30 is 2^31, one more than an int holds. A countdown that wrapped to zero or below
  // would ask for sleep in the very first call.
  for (int blockSize : {1 << 30, INT_MAX}) {
    SCOPED_TRACE(blockSize);
    auto m = open(64);
    ASSERT_TRUE(m);
    m->dispatch(ModuleOpcode::setBlockSize, 0, blockSize);  // the host's buffers stay at 64
    m->sendPinStatus(kInput, PinStatus::Static);
    ASSERT_TRUE(m->process(0, 64));
    EXPECT_EQ(m->sleepRequests(), 0) << "two such blocks are far from used up";
  }
}

TEST_F(Granulator, SwitchedOffWithStreamingInputReportsStreamingYetSleeps) {
  auto m = open(256);
  ASSERT_TRUE(m);
  m->fill(kInput, 0.5f);
  m->setValue(kOffOn, 0);
  m->sendPinStatus(kInput, PinStatus::Streaming);
  ASSERT_EQ(m->statusReports().size(), 2u);
  EXPECT_EQ(m->statusReports()[1].status, PinStatus::Streaming);
  // Two blocks of 256 use up the countdown of 512, so the module sleeps after the second, and the
  // third renderBlock returns false without rendering.
  EXPECT_TRUE(m->renderBlock());
  EXPECT_FALSE(m->sleeping());
  EXPECT_TRUE(m->renderBlock());
  EXPECT_TRUE(m->sleeping());
  EXPECT_FALSE(m->renderBlock());

  m->setValue(kOffOn, 1);
  m->sendPinStatus(kOffOn, PinStatus::Changed);  // wakes it; the streaming input now counts
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(m->renderBlock());
  // The count is still the one from before waking, so the four rendered blocks added no request.
  EXPECT_EQ(m->sleepRequests(), 1);
  EXPECT_NEAR(m->buffer(kLatency)[0], 2.0f, 1e-6f);
}

TEST_F(Granulator, InstancesShareOneSetOfEnvelopeTables) {
  using granulator_queries::envelopeTables;
  using granulator_queries::envelopeUsers;
  auto a = openWithQueries(64);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->dispatch(envelopeUsers), 1);
  // The value serves only as an identity: it is nonzero while tables exist, and equal values mean
  // the same set.
  const int tables = a->dispatch(envelopeTables);
  EXPECT_NE(tables, 0);

  auto b = openWithQueries(64);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->dispatch(envelopeUsers), 2);
  EXPECT_EQ(b->dispatch(envelopeTables), tables) << "the second open reuses the tables";

  a->close();
  EXPECT_EQ(b->dispatch(envelopeUsers), 1);
  EXPECT_EQ(b->dispatch(envelopeTables), tables) << "they stay while an instance holds them";

  // The survivor still shapes its grains: a 10 ms triangle grain over a steady input peaks at
  // half its length.
  b->setValue(kEnvelopeType, kTriangle);
  // A size of 1.0 is 10 ms, or 441 samples, while grains still start every 882.
  b->fill(kGrainSize, 1.0f);
  b->sendPinStatus(kInput, PinStatus::Streaming);
  // Two intervals are rendered so that the second grain, from sample 882, reads a ring already
  // filled with the steady input.
  const Rendered r = render(*b, 2 * 882, [](int) { return 0.5f; });
  // At sample 220 of 441 the envelope position is 220 * 1024 / 441, about 510.8. The triangle
  // rises by 2/1024 per position, giving about 1022/1024. One sample into the grain the position
  // is about 2.32, hence 4.64/1024.
  EXPECT_NEAR(r.output[882 + 220], 0.5f * 1022.f / 1024.f, 0.5f * 4.f / 1024.f);
  EXPECT_NEAR(r.output[882 + 1], 0.5f * 4.64f / 1024.f, 1e-4f);
  // This was the last instance holding the tables, so the count falls to 0 and the next open has
  // to build them again.
  b->close();

  auto c = openWithQueries(64);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->dispatch(envelopeUsers), 1) << "the count went back to 0 and the tables were rebuilt";
  EXPECT_NE(c->dispatch(envelopeTables), 0);
}

TEST_F(Granulator, UnknownOpcodesStillAnswerNothing) {
  auto m = open(64);
  ASSERT_TRUE(m);
  for (int opcode : {4, 5, 7, 9, 10, 11, 99, 0x47524E00, 0x47524E04})
    EXPECT_EQ(m->dispatch(opcode), 0) << opcode;
  // The deliverable leaves the test queries unanswered: only its test build knows them.
  for (int opcode : {granulator_queries::seedRandom, granulator_queries::envelopeUsers,
                     granulator_queries::envelopeTables})
    EXPECT_EQ(m->dispatch(opcode, 0, 1234), 0) << opcode;
  // The same query that the deliverable answers with 0 gives 1 here, which shows that the zeros
  // above come from the build and not from a wrong opcode.
  auto tested = openWithQueries(64);
  ASSERT_TRUE(tested);
  EXPECT_EQ(tested->dispatch(granulator_queries::seedRandom, 0, 1234), 1);
}

}  // namespace
}  // namespace testing_support
