// The legacy entry point, record and dispatcher, through the host.
#include <cstring>

#include "legacy/legacy_fixture.h"

namespace testing_support {
namespace {

// Loads the legacy probe library and checks what it shows its host: the exported entry point, the
// record that main returns, the instance the host builds on it, and the answers of its dispatcher.
// The first tests use the library directly or through host::ModuleInstance, while the later ones
// start from openLegacyProbe, which leaves an open module at clock 1000 with 64-sample blocks and
// an empty call log. The checks made with ASSERT guard pointers that the lines after them
// dereference.
TEST(LegacyEntry, TheLibraryExportsMainAlone) {
  auto library = loadLibrary(legacyProbePath());
  ASSERT_TRUE(library);
  EXPECT_NE(library->legacyMain(), nullptr);
  EXPECT_EQ(library->makeModule(), nullptr);
  EXPECT_EQ(library->getModuleProperties(), nullptr);
}

TEST(LegacyEntry, MainReturnsTheRecordEmbeddedInTheModule) {
  auto library = loadLibrary(legacyProbePath());
  ASSERT_TRUE(library);
  // Main gets a null host callback here, so the record has to be complete without a host to answer
  // it.
  LegacyModuleRecord* record = library->legacyMain()(nullptr);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->magic, 0x4C50524Fu);
  EXPECT_EQ(record->version, 1);
  EXPECT_NE(record->dispatcher, nullptr);
  EXPECT_NE(record->process, nullptr);
  const char* module = reinterpret_cast<const char*>(record->module);
  const char* at = reinterpret_cast<const char*>(record);
  // The lower bound is strict, so the record may not be the first thing in the module object.
  EXPECT_TRUE(at > module && at < module + 64) << "the record lies inside the module object";
  for (int32_t word : record->reserved0) EXPECT_EQ(word, 0);
  EXPECT_EQ(record->reserved1, 0);
  for (int32_t word : record->reserved2) EXPECT_EQ(word, 0);

  // The host reads the record by word offsets: magic 0, dispatcher 1, module 8, version 10,
  // process 11, every other word 0.
  uint32_t words[27];
  // Copying 27 words of 4 bytes, 108 bytes in all, allows a look at the raw layout without reading
  // the record through a pointer of the wrong type.
  std::memcpy(words, record, sizeof words);
  uint32_t expected[27] = {};
  expected[0] = 0x4C50524Fu;
  // A pointer is compared as one 32-bit word, so this layout holds for 4-byte pointers.
  expected[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record->dispatcher));
  expected[8] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record->module));
  expected[10] = 1;
  expected[11] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record->process));
  // This also covers the gaps between the named fields, such as word 9 and words 12 to 26, which
  // must be 0.
  for (int i = 0; i < 27; ++i) EXPECT_EQ(words[i], expected[i]) << "word " << i;
  // Close comes last because the record lies inside the module, so nothing may read it afterwards.
  EXPECT_EQ(record->dispatcher(record, ModuleOpcode::close, 0, 0, nullptr, 0.0f), 1);
}

TEST(LegacyEntry, TheHostDrivesALegacyLibraryThroughTheSameCalls) {
  auto library = loadLibrary(legacyProbePath());
  ASSERT_TRUE(library);
  auto instance = host::ModuleInstance::create(*library);
  ASSERT_TRUE(instance);
  EXPECT_TRUE(instance->isLegacy());
  EXPECT_EQ(instance->record(), nullptr);
  ASSERT_NE(instance->legacyRecord(), nullptr);
  EXPECT_EQ(instance->module(), instance->legacyRecord()->module);
  EXPECT_STREQ(instance->properties().name, "Legacy Probe");
  ASSERT_EQ(instance->declarations().size(), static_cast<size_t>(legacy_probe::kDeclared));
  EXPECT_STREQ(instance->declarations()[legacy_probe::kChoice].listText, "a,b,c");

  instance->setBlockSize(32);
  instance->open();
  EXPECT_EQ(instance->pinCount(), legacy_probe::kDeclared);
  ASSERT_TRUE(instance->renderBlock());
  // Sample 31 is the last of the 32-sample block, so a full block was rendered.
  EXPECT_EQ(instance->buffer(legacy_probe::kOut)[31], 1.0f);
  instance->close();
  EXPECT_FALSE(instance->isOpen());
}

TEST(LegacyEntry, TheDescriptorComesThroughOpcodeNine) {
  auto library = loadLibrary(legacyProbePath());
  ASSERT_TRUE(library);
  ModuleProperties read;
  ASSERT_TRUE(host::readModuleProperties(*library, read));
  EXPECT_STREQ(read.name, "Legacy Probe");
  EXPECT_STREQ(read.id, "Legacy Probe ID");
  EXPECT_STREQ(read.about, "Shows the legacy framework at work.");

  auto instance = host::ModuleInstance::create(*library);
  ASSERT_TRUE(instance);
  // The numbers are markers: a field that still holds its marker after the call was not written by
  // the dispatcher.
  ModuleProperties p{nullptr, nullptr, nullptr, 77, 88, 99};
  EXPECT_EQ(instance->dispatch(ModuleOpcode::queryModuleProperties, 0, 0, &p), 1);
  EXPECT_STREQ(p.name, "Legacy Probe");
  EXPECT_EQ(p.flags, 77);
  EXPECT_EQ(p.sdkVersion, 99) << "the legacy descriptor has no generation word";
  EXPECT_EQ(instance->dispatch(ModuleOpcode::queryModuleProperties, 0, 0, nullptr), 0);
}

TEST(LegacyDispatcher, AnswersByTheLegacyTable) {
  LegacyProbe p = openLegacyProbe();
  ASSERT_TRUE(p.instance);
  EXPECT_EQ(p->dispatch(ModuleOpcode::getInterfaceVersion), 1000);
  EXPECT_EQ(p->dispatch(ModuleOpcode::canSleep), 1);
  // Time 5000 is far past the clock at 1000, so the event stays queued, and a waiting event
  // forbids sleep.
  p.queuePinStatus(5000, legacy_probe::kLevel, PinStatus::Static);
  EXPECT_EQ(p->dispatch(ModuleOpcode::canSleep), 0);
  int word = 12345;
  for (int opcode : {4, 5, 12, 13, 14, 22, 99, -1})
    EXPECT_EQ(p->dispatch(opcode, 1, 2, &word, 3.0f), 0) << opcode;
  // An opcode without an answer must leave the caller's data alone as well as return 0.
  EXPECT_EQ(word, 12345);
  PinProperties pin{};
  EXPECT_EQ(p->dispatch(ModuleOpcode::getPinProperties, legacy_probe::kLevel, 0, &pin), 1);
  EXPECT_STREQ(pin.name, "Level");
  EXPECT_EQ(p->dispatch(ModuleOpcode::getPinProperties, legacy_probe::kDeclared, 0, &pin), 0);
  EXPECT_EQ(p->dispatch(ModuleOpcode::getPinProperties, 0, 0, nullptr), 0);
  EXPECT_EQ(p->dispatch(ModuleOpcode::queueEvent, 0, 0, nullptr), 0);
  // The null event above added nothing, so the queue still holds just the one from 5000.
  EXPECT_EQ(p.queuedTimes(), std::vector<int>{5000});
}

TEST(LegacyDispatcher, StoresTheSampleRateAndBlockSize) {
  LegacyProbe p = openLegacyProbe();
  ASSERT_TRUE(p.instance);
  // The probe gives the rate in thousandths, so 44100 Hz reads as 44100000.
  EXPECT_EQ(p->dispatch(legacy_probe::sampleRate), 44100000);
  EXPECT_EQ(p->dispatch(legacy_probe::blockSize), 64);
  // The rate travels in the float argument, the block size in the integer value.
  EXPECT_EQ(p->dispatch(ModuleOpcode::setSampleRate, 0, 0, nullptr, 48000.0f), 0);
  EXPECT_EQ(p->dispatch(ModuleOpcode::setBlockSize, 0, 256), 0);
  EXPECT_EQ(p->dispatch(legacy_probe::sampleRate), 48000000);
  EXPECT_EQ(p->dispatch(legacy_probe::blockSize), 256);
}

TEST(LegacyDispatcher, TheHostIsNeverToldOfARoutineChange) {
  LegacyProbe p = openLegacyProbe();
  ASSERT_TRUE(p.instance);
  const LegacyProcessEntry entry = p->legacyRecord()->process;
  // This swaps the routine inside the module; the record's process pointer must stay the same and
  // the host must get no notice.
  p->dispatch(legacy_probe::startCountdown, 0, 64);
  p.queuePinStatus(1000, legacy_probe::kIn, PinStatus::Static);
  ASSERT_TRUE(p->renderBlock());
  EXPECT_EQ(p->legacyRecord()->process, entry);
  EXPECT_TRUE(p->calls(HostOpcode::processFunctionChanged).empty());
}

}  // namespace
}  // namespace testing_support
