// Dispatcher opcodes in every generation.
#include "framework/probe_fixture.h"

namespace testing_support {
namespace {

// Drives a probe module through its dispatcher once for each generation and compares three things:
// the returned number, the hooks the probe logged, and what was written to memory the test passed
// in. Tests that start from openProbe work on an opened module, those that start from makeProbe on
// one not yet opened. The log is cleared before the call under test, so that the counts hold
// nothing from opening. Where the answer depends on the generation, has2210Features() picks the
// expectation: 2210 and above on one side, 2080 and 2120 on the other.
class Dispatcher : public ::testing::TestWithParam<int> {
 protected:
  int generation() const { return GetParam(); }
  bool has2210Features() const { return generation() >= 2210; }
};
INSTANTIATE_TEST_SUITE_P(Generations, Dispatcher, ::testing::ValuesIn(kGenerations));

TEST_P(Dispatcher, OpcodesWithoutMeaningAnswerZeroAndDoNothing) {
  Probe p = openProbe(generation(), probe::sixPlain);
  ASSERT_TRUE(p.instance);
  p->clearLog();
  const ProcessEntry before = p->record()->process;
  // The address of this word goes along as the data argument, so an opcode that wrote through it
  // would change 12345.
  int word = 12345;
  for (int opcode : {4, 5, 7, 9, 10, 11, 14, 22, 99, -1}) {
    EXPECT_EQ(p->dispatch(opcode, 1, 2, &word, 3.0f), 0) << "opcode " << opcode;
  }
  EXPECT_EQ(word, 12345);
  EXPECT_TRUE(p->calls().empty());
  EXPECT_EQ(p->record()->process, before);
}

TEST_P(Dispatcher, ResyncClockCallsTheIndexHookOnlyInNewerGenerationsAndOnlyAboveZero) {
  Probe p = openProbe(generation(), probe::sixPlain);
  ASSERT_TRUE(p.instance);
  p->clearLog();
  EXPECT_EQ(p->dispatch(ModuleOpcode::resyncClock, 0), 0);
  EXPECT_EQ(p.reports(probe::resynced).size(), 1u);
  EXPECT_TRUE(p.reports(probe::resyncedIndex).empty());

  // Cleared again so that the counts below cover the second call alone: index 3 gives two entries
  // from 2210 on and one before.
  p->clearLog();
  EXPECT_EQ(p->dispatch(ModuleOpcode::resyncClock, 3), 0);
  EXPECT_EQ(p.reports(probe::resynced).size(), 1u);
  EXPECT_EQ(p.reports(probe::resyncedIndex), has2210Features() ? std::vector<int>{3} : std::vector<int>{});
  ASSERT_EQ(p->calls().size(), has2210Features() ? 2u : 1u);
  EXPECT_EQ(p->calls()[0].opcode, probe::resynced);  // the plain hook runs first
}

TEST_P(Dispatcher, ForwardRequestPassesItsArgumentsByGeneration) {
  Probe p = openProbe(generation(), probe::sixPlain);
  ASSERT_TRUE(p.instance);
  p->clearLog();
  int payload = 0;
  EXPECT_EQ(p->dispatch(ModuleOpcode::forwardRequest, 9, 5, &payload), 0);
  auto calls = p->calls(probe::forwardRequest);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].index, 9);
  EXPECT_EQ(calls[0].value, generation() == 2080 ? 0 : 5);  // 2080's hook takes no value
  EXPECT_EQ(calls[0].data, reinterpret_cast<intptr_t>(&payload));
}

TEST_P(Dispatcher, ProcessFunctionInfoIsOneSharedReplyNamingTheAskingModule) {
  Probe first = openProbe(generation(), probe::sixPlain);
  Probe second = openProbe(generation(), probe::sixPlain);
  ASSERT_TRUE(first.instance && second.instance);
  // Gives the second module a different process entry, without which the comparisons at the end
  // could not tell whose entry the reply names.
  second.install(probe::writeOnes);
  const int a = first->dispatch(ModuleOpcode::getProcessFunctionInfo);
  if (!has2210Features()) {
    EXPECT_EQ(a, 0);
    EXPECT_EQ(second->dispatch(ModuleOpcode::getProcessFunctionInfo), 0);
    return;
  }
  ASSERT_NE(a, 0);
  // The dispatcher answers with an int, so the address of the reply comes back as a number and is
  // widened before the cast.
  auto* info = reinterpret_cast<ProcessFunctionInfo*>(static_cast<intptr_t>(a));
  // Copied now because the next call rewrites the same reply; read afterwards, info->descriptor
  // would already be the second module's.
  ProcessFunction* firstDescriptor = info->descriptor;
  EXPECT_EQ(firstDescriptor->entry, first->record()->process);

  const int b = second->dispatch(ModuleOpcode::getProcessFunctionInfo);
  EXPECT_EQ(b, a);
  EXPECT_EQ(info->kind, 1);
  EXPECT_EQ(info->size, 16);
  EXPECT_EQ(info->reserved, 0);
  EXPECT_NE(info->descriptor, firstDescriptor);
  EXPECT_EQ(info->descriptor->entry, second->record()->process);
  EXPECT_NE(info->descriptor->entry, first->record()->process);
}

TEST_P(Dispatcher, SampleRateAndBlockSizeAreStoredAndAnswered) {
  Probe p = makeProbe(generation(), probe::sixPlain);
  ASSERT_TRUE(p.instance);
  // The rate is answered in thousandths of a hertz as an integer: 44100 Hz gives 44100000, and the
  // 48000.0f set below gives 48000000.
  EXPECT_EQ(p->dispatch(probe::sampleRate), 44100000);
  EXPECT_EQ(p->dispatch(probe::blockSize), 1024);
  EXPECT_EQ(p->dispatch(ModuleOpcode::setSampleRate, 0, 0, nullptr, 48000.0f), 0);
  EXPECT_EQ(p->dispatch(ModuleOpcode::setBlockSize, 0, 64), 0);
  EXPECT_EQ(p->dispatch(probe::sampleRate), 48000000);
  EXPECT_EQ(p->dispatch(probe::blockSize), 64);
}

TEST_P(Dispatcher, PinPropertiesGoToTheHostsRecordUnclearedAndOnlyForDeclaredPins) {
  Probe p = makeProbe(generation(), probe::sixPlain);
  ASSERT_TRUE(p.instance);
  // Filled with recognisable values first, so that a dispatcher that cleared the record before
  // filling it would be noticed.
  PinProperties record{};
  record.reserved = 0x5A5A;
  record.listText = "kept";
  record.flags = 0x1234;
  EXPECT_EQ(p->dispatch(ModuleOpcode::getPinProperties, 2, 0, &record), 1);
  EXPECT_STREQ(record.name, "Level");
  EXPECT_EQ(record.reserved, 0x5A5A);
  EXPECT_STREQ(record.listText, "kept");  // a pin without choices or flags fills neither
  EXPECT_EQ(record.flags, 0x1234);
  // Six declarations have indices 0 to 5, so 6 is the first one past the end.
  EXPECT_EQ(p->dispatch(ModuleOpcode::getPinProperties, 6, 0, &record), 0);
  EXPECT_EQ(p->dispatch(ModuleOpcode::getPinProperties, -1, 0, &record), 0);
  EXPECT_EQ(p->dispatch(ModuleOpcode::getPinProperties, 0, 0, nullptr), 0);
  EXPECT_EQ(p->declarations().size(), 6u);
}

TEST_P(Dispatcher, TheProcessEntryOfAFreshModuleRendersNothing) {
  Probe p = openProbe(generation(), probe::sixPlain);  // the probe installs no routine of its own
  ASSERT_TRUE(p.instance);
  // A value no routine here writes; checking samples 0 and 63 covers both ends of the block of 64.
  p->fill(1, -7.0f);
  p->clearLog();
  EXPECT_TRUE(p->process(0, 64));
  EXPECT_EQ(p->buffer(1)[0], -7.0f);
  EXPECT_EQ(p->buffer(1)[63], -7.0f);
  EXPECT_TRUE(p->calls().empty());
}

}  // namespace
}  // namespace testing_support
