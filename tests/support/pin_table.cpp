/*
 * Checks a module's pins against a table in two ways: through the declarations the host already
 * holds, then by asking the instance again with a record filled in advance. Rows are matched by
 * position, so the table must list pins in declaration order.
 */
#include "support/pin_table.h"

#include <gtest/gtest.h>

#include <set>

namespace testing_support {
namespace {

void expectText(const char* actual, const char* expected) {
  if (expected == nullptr)
    EXPECT_EQ(actual, nullptr);
  else
    EXPECT_STREQ(actual, expected);
}

// What a pin's answer leaves in a record that arrives filled with these values.
constexpr const char* kUnclearedText = "left by the host";
constexpr int kUnclearedFlags = 0x40000000;

}  // namespace

void expectPinTable(host::ModuleInstance& instance, const std::vector<ExpectedPin>& table) {
  const std::vector<PinProperties>& declared = instance.declarations();
  // Stops here on a size mismatch, because the loop indexes both lists with i.
  ASSERT_EQ(declared.size(), table.size());
  std::set<void*> bindings;
  for (size_t i = 0; i < table.size(); ++i) {
    const ExpectedPin& row = table[i];
    SCOPED_TRACE(row.name);
    EXPECT_STREQ(declared[i].name, row.name);
    EXPECT_EQ(declared[i].direction, row.direction);
    EXPECT_EQ(declared[i].dataType, row.dataType);
    expectText(declared[i].defaultText, row.defaultText);
    expectText(declared[i].listText, row.listText);
    EXPECT_EQ(declared[i].flags, row.flags);
    EXPECT_NE(declared[i].variable, nullptr);
    // insert reports false in second when the address is already in the set, which catches two
    // pins bound to one variable.
    EXPECT_TRUE(bindings.insert(declared[i].variable).second) << "two pins share a member";

    PinProperties uncleared{};
    uncleared.defaultText = uncleared.listText = kUnclearedText;
    uncleared.flags = kUnclearedFlags;
    ASSERT_EQ(instance.dispatch(ModuleOpcode::getPinProperties, static_cast<int>(i), 0, &uncleared), 1);
    EXPECT_STREQ(uncleared.name, row.name);
    // A null text in the row means the host's filler must survive the query; zero flags work the
    // same way below.
    EXPECT_STREQ(uncleared.defaultText, row.defaultText != nullptr ? row.defaultText : kUnclearedText);
    EXPECT_STREQ(uncleared.listText, row.listText != nullptr ? row.listText : kUnclearedText);
    EXPECT_EQ(uncleared.flags, row.flags != 0 ? row.flags : kUnclearedFlags);
  }
  // For a table of three pins this asks for -1, 3 and 4.
  for (int index : {-1, static_cast<int>(table.size()), static_cast<int>(table.size()) + 1}) {
    PinProperties p{};
    EXPECT_EQ(instance.dispatch(ModuleOpcode::getPinProperties, index, 0, &p), 0) << "index " << index;
    EXPECT_EQ(p.name, nullptr) << "index " << index;
  }
}

}  // namespace testing_support
