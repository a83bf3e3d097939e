// The framework's exported entry points, through the probe module of each generation, and the
// records they hand out. (That each deliverable exports exactly these is checked from its file.)
#include "framework/probe_fixture.h"

namespace testing_support {
namespace {

// Calls the entry points of each generation's probe library directly, with this callback standing
// in for a host that answers 0 to everything. The first tests check which arguments makeModule
// accepts and what it puts in the record, the next what getModuleProperties writes and what it
// leaves. The last goes through the probe fixture instead, to run a module that was given no
// callback at all.
int HOST_CDECL silentHost(ModuleRecord*, int, int, int, void*, float) { return 0; }

class Exports : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Generations, Exports, ::testing::ValuesIn(kGenerations));

TEST_P(Exports, MakeModuleRefusesAnyOtherIndexOrRecordKind) {
  auto library = loadLibrary(probePath(GetParam()));
  ASSERT_TRUE(library);
  MakeModuleFn make = library->makeModule();
  ASSERT_NE(make, nullptr);
  int handle = 0;
  // Each call differs from the accepted pair, index 0 and kind 1, in one argument only, so each
  // refusal has a single cause.
  EXPECT_EQ(make(0, 2, silentHost, &handle), nullptr);
  EXPECT_EQ(make(1, 1, silentHost, &handle), nullptr);
  EXPECT_EQ(make(-1, 1, silentHost, &handle), nullptr);
  EXPECT_EQ(make(0, 0, silentHost, &handle), nullptr);
}

TEST_P(Exports, MakeModuleFillsTheRecord) {
  auto library = loadLibrary(probePath(GetParam()));
  ASSERT_TRUE(library);
  int handle = 0;
  ModuleRecord* record = library->makeModule()(0, 1, silentHost, &handle);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->magic, 0x50524F42u);
  EXPECT_EQ(record->version, 1);
  EXPECT_EQ(record->hostHandle, &handle);
  EXPECT_NE(record->module, nullptr);
  EXPECT_EQ(record->reserved0, 0);
  for (int32_t word : record->reserved1) EXPECT_EQ(word, 0);
  EXPECT_NE(record->dispatcher, nullptr);
  EXPECT_NE(record->process, nullptr);
  EXPECT_NE(record->event, nullptr);
  // This record was made without the fixture, so the test sends close itself; the answer is 1.
  EXPECT_EQ(record->dispatcher(record, ModuleOpcode::close, 0, 0, nullptr, 0.0f), 1);
}

TEST_P(Exports, GetModulePropertiesForAnotherIndexWritesOnlyTheGeneration) {
  auto library = loadLibrary(probePath(GetParam()));
  ASSERT_TRUE(library);
  const char* untouched = "untouched";
  ModuleProperties p{untouched, untouched, untouched, 77, 88, 0};
  EXPECT_EQ(library->getModuleProperties()(1, &p), 0);
  EXPECT_EQ(p.sdkVersion, GetParam());
  // EXPECT_EQ on C strings compares addresses, so this shows the pointer itself was not replaced.
  EXPECT_EQ(p.name, untouched);
  EXPECT_EQ(p.id, untouched);
  EXPECT_EQ(p.about, untouched);
  EXPECT_EQ(p.flags, 77);
  EXPECT_EQ(p.reserved, 88);

  EXPECT_EQ(library->getModuleProperties()(0, &p), 1);
  EXPECT_STREQ(p.name, "Probe");
  EXPECT_EQ(p.flags, 77);  // only a module that sets flags writes them
  EXPECT_EQ(p.reserved, 88);
}

TEST_P(Exports, ModuleCreatedWithoutCallbackHasNoPinsAndStillRuns) {
  host::HostSettings settings;
  settings.withCallback = false;
  Probe p = openProbe(GetParam(), probe::sixPlain, settings);
  ASSERT_TRUE(p.instance);
  EXPECT_EQ(p.runtimePins(), 0);
  // The routine reaches its buffer without any runtime pin, so rendering still writes ones.
  p.install(probe::writeOnes);
  p->sendPinStatus(0, PinStatus::Streaming);  // no pin to take it: dropped
  EXPECT_TRUE(p->renderBlock());
  EXPECT_EQ(p->buffer(1)[0], 1.0f);
  EXPECT_TRUE(p->calls().empty());
}

}  // namespace
}  // namespace testing_support
