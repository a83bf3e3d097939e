// Checks a module's pin declarations against the table a test gives.
#pragma once

#include <vector>

#include "host/module_instance.h"

namespace testing_support {

// One declared pin; a null text is a field the pin leaves alone, flags 0 likewise.
struct ExpectedPin {
  const char* name;
  int direction;
  int dataType;
  const char* defaultText;
  const char* listText = nullptr;
  int flags = 0;
};

// Expects the declarations the host read at creation to match the table, each pin bound to a
// member of its own, every index outside the table answered false, and each pin, handed a record
// that was not cleared, to fill only the fields its row names.
void expectPinTable(host::ModuleInstance& instance, const std::vector<ExpectedPin>& table);

}  // namespace testing_support
