/*
 * Compares what a module library reports about itself with a suite's table, recording mismatches
 * as test failures. Both checks read the descriptor first, then create an instance and pass it on
 * for the pin comparison. One asks through the exported query function, the other through the
 * host's reader and again through the instance's dispatcher. Records are filled with marker values
 * before a direct query, so a field the module skips can be told from one it writes.
 */
#include "support/descriptor_check.h"

#include <gtest/gtest.h>

namespace testing_support {
namespace {

// Values the host leaves in the fields before it asks, so that an unwritten field shows.
const char* const kUntouchedText = "untouched";
constexpr int kUntouchedFlags = 77;
constexpr int kUntouchedReserved = 88;
constexpr int kUntouchedVersion = 99;

// The initialiser is positional, so its order must follow the members of ModuleProperties: three
// texts, flags, reserved word, version.
ModuleProperties untouched() {
  return ModuleProperties{kUntouchedText,  kUntouchedText,     kUntouchedText,
                          kUntouchedFlags, kUntouchedReserved, kUntouchedVersion};
}

void expectPins(const host::ModuleLibrary& library, const ExpectedDescriptor& expected) {
  auto instance = host::ModuleInstance::create(library);
  ASSERT_TRUE(instance) << "the module refused to be created";
  expectPinTable(*instance, expected.pins);
}

}  // namespace

void expectDescriptor(const host::ModuleLibrary& library, const ExpectedDescriptor& expected) {
  GetModulePropertiesFn getProperties = library.getModuleProperties();
  ASSERT_NE(getProperties, nullptr);
  for (int index : {1, -1}) {
    SCOPED_TRACE("module index " + std::to_string(index));
    ModuleProperties other = untouched();
    EXPECT_EQ(getProperties(index, &other), 0);
    // EXPECT_EQ on these texts compares pointers, not characters, so a module that stores any
    // other pointer fails, whatever text it points to.
    EXPECT_EQ(other.name, kUntouchedText);
    EXPECT_EQ(other.id, kUntouchedText);
    EXPECT_EQ(other.about, kUntouchedText);
    EXPECT_EQ(other.flags, kUntouchedFlags);
    EXPECT_EQ(other.reserved, kUntouchedReserved);
    EXPECT_EQ(other.sdkVersion,
              expected.writesGenerationForOtherIndex ? expected.sdkVersion : kUntouchedVersion);
  }

  ModuleProperties p = untouched();
  ASSERT_EQ(getProperties(0, &p), 1);
  EXPECT_STREQ(p.name, expected.name.c_str());
  EXPECT_STREQ(p.id, expected.id.c_str());
  EXPECT_STREQ(p.about, expected.about.c_str());
  // A table value of kFlagsLeftAlone (-1) is not a flag value to compare: it means the marker 77
  // must still be there.
  EXPECT_EQ(p.flags,
            expected.flags == ExpectedDescriptor::kFlagsLeftAlone ? kUntouchedFlags : expected.flags);
  EXPECT_EQ(p.reserved, kUntouchedReserved);
  EXPECT_EQ(p.sdkVersion, expected.sdkVersion);
  expectPins(library, expected);
}

void expectLegacyDescriptor(const host::ModuleLibrary& library, const ExpectedDescriptor& expected) {
  EXPECT_NE(library.legacyMain(), nullptr);
  EXPECT_EQ(library.makeModule(), nullptr);
  EXPECT_EQ(library.getModuleProperties(), nullptr);
  ModuleProperties p;
  ASSERT_TRUE(host::readModuleProperties(library, p));
  EXPECT_STREQ(p.name, expected.name.c_str());
  EXPECT_STREQ(p.id, expected.id.c_str());
  ASSERT_NE(p.about, nullptr);
  EXPECT_STREQ(p.about, expected.about.c_str());

  auto instance = host::ModuleInstance::create(library);
  ASSERT_TRUE(instance) << "the module refused to be created";
  // The texts start as null here, so an about the module fails to write cannot match p.about,
  // which was checked to be non-null.
  ModuleProperties asked{nullptr, nullptr, nullptr, kUntouchedFlags, kUntouchedReserved, kUntouchedVersion};
  EXPECT_EQ(instance->dispatch(ModuleOpcode::queryModuleProperties, 0, 0, &asked), 1);
  EXPECT_STREQ(asked.about, p.about);
  EXPECT_EQ(asked.flags, kUntouchedFlags) << "flags and the generation word are not written";
  EXPECT_EQ(asked.sdkVersion, kUntouchedVersion);
  expectPins(library, expected);
}

}  // namespace testing_support
