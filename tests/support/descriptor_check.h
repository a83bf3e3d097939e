// Checks what a module says about itself: its descriptor and its pin table, against a table a
// suite gives for its module.
#pragma once

#include <string>
#include <vector>

#include "host/module_instance.h"
#include "support/pin_table.h"

namespace testing_support {

// What one module describes itself as.
struct ExpectedDescriptor {
  std::string name;
  std::string id;
  std::string about;
  int sdkVersion;
  // The flags the module writes; kFlagsLeftAlone when it leaves the field as the host set it.
  int flags;
  // Whether a query for another module index (which the module refuses) still writes the
  // generation word; every other field stays as the host set it either way.
  bool writesGenerationForOtherIndex;
  std::vector<ExpectedPin> pins;
  static constexpr int kFlagsLeftAlone = -1;
};

// A library exporting getModuleProperties and makeModule: index 0 gives the descriptor and
// leaves the reserved word alone; any other index is refused and writes nothing but (where
// the table says so) the generation; the pins match the table (see expectPinTable).
void expectDescriptor(const host::ModuleLibrary& library, const ExpectedDescriptor& expected);

// A legacy library, which exports main alone and describes itself through dispatcher opcode 9:
// name, id and about as the table says, flags and the generation word left as the host set
// them; its sdkVersion and flags rows are not used. The pins match the table.
void expectLegacyDescriptor(const host::ModuleLibrary& library, const ExpectedDescriptor& expected);

}  // namespace testing_support
