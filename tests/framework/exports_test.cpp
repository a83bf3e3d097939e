// The exported entry points and the records they hand out.
#include <cstring>
#include <fstream>
#include <iterator>

#include "framework/probe_fixture.h"

namespace testing_support {
namespace {

int HOST_CDECL silentHost(ModuleRecord*, int, int, int, void*, float) { return 0; }

class Exports : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Generations, Exports, ::testing::ValuesIn(kGenerations));

TEST_P(Exports, MakeModuleRefusesAnyOtherIndexOrRecordKind) {
  auto library = loadLibrary(probePath(GetParam()));
  ASSERT_TRUE(library);
  MakeModuleFn make = library->makeModule();
  ASSERT_NE(make, nullptr);
  int handle = 0;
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
  EXPECT_EQ(record->dispatcher(record, ModuleOpcode::close, 0, 0, nullptr, 0.0f), 1);
}

TEST_P(Exports, GetModulePropertiesForAnotherIndexWritesOnlyTheGeneration) {
  auto library = loadLibrary(probePath(GetParam()));
  ASSERT_TRUE(library);
  const char* untouched = "untouched";
  ModuleProperties p{untouched, untouched, untouched, 77, 88, 0};
  EXPECT_EQ(library->getModuleProperties()(1, &p), 0);
  EXPECT_EQ(p.sdkVersion, GetParam());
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
  p.install(probe::writeOnes);
  p->sendPinStatus(0, PinStatus::Streaming);  // no pin to take it: dropped
  EXPECT_TRUE(p->renderBlock());
  EXPECT_EQ(p->buffer(1)[0], 1.0f);
  EXPECT_TRUE(p->calls().empty());
}

#if defined(_WIN32)
// Reads the names a PE32 file exports and the DLLs it imports.
struct PeTables {
  bool pe32i386 = false;
  std::vector<std::string> exports;
  std::vector<std::string> imports;
};

PeTables readPeTables(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<unsigned char> d((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  PeTables t;
  auto u16 = [&](size_t at) { return at + 2 <= d.size() ? uint32_t(d[at] | d[at + 1] << 8) : 0u; };
  auto u32 = [&](size_t at) { return at + 4 <= d.size() ? u16(at) | u16(at + 2) << 16 : 0u; };
  const size_t pe = u32(0x3C);
  if (u32(pe) != 0x4550) return t;
  const size_t coff = pe + 4, optional = coff + 20;
  t.pe32i386 = u16(coff) == 0x14C && u16(optional) == 0x10B;
  const size_t sections = optional + u16(coff + 16);
  auto fileOffset = [&](uint32_t rva) -> size_t {
    for (uint32_t s = 0; s < u16(coff + 2); ++s) {
      const size_t h = sections + 40 * s;
      const uint32_t va = u32(h + 12), size = u32(h + 8), raw = u32(h + 20);
      if (rva >= va && rva < va + size) return raw + (rva - va);
    }
    return d.size();
  };
  auto text = [&](uint32_t rva) {
    std::string s;
    for (size_t at = fileOffset(rva); at < d.size() && d[at] != 0; ++at) s += char(d[at]);
    return s;
  };
  const size_t directories = optional + 96;
  if (uint32_t exportRva = u32(directories)) {
    const size_t e = fileOffset(exportRva);
    const uint32_t names = u32(e + 24), nameTable = u32(e + 32);
    for (uint32_t i = 0; i < names; ++i) t.exports.push_back(text(u32(fileOffset(nameTable) + 4 * i)));
  }
  if (uint32_t importRva = u32(directories + 8)) {
    for (size_t i = fileOffset(importRva); u32(i + 12) != 0; i += 20) t.imports.push_back(text(u32(i + 12)));
  }
  return t;
}

TEST(DeliverableDll, ExportsExactlyTheEntryPointsAndImportsOnlySystemDlls) {
  const PeTables t = readPeTables(modulePath("rescaler"));
  EXPECT_TRUE(t.pe32i386);
  EXPECT_EQ(t.exports, (std::vector<std::string>{"getModuleProperties", "makeModule"}));
  ASSERT_FALSE(t.imports.empty());
  for (std::string name : t.imports) {
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(name == "kernel32.dll" || name == "msvcrt.dll") << name;
  }
}
#endif

}  // namespace
}  // namespace testing_support
