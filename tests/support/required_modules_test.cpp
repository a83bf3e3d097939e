// Built into every module test program: the deliverables the program declares (add_module_test's
// MODULES, passed in as REQUIRED_MODULES) are built and load. A missing one fails here and in
// every test that uses it; none is ever skipped.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/module_paths.h"

namespace testing_support {
namespace {

TEST(RequiredModules, AreBuiltAndLoad) {
  std::istringstream names(REQUIRED_MODULES);
  for (std::string name; std::getline(names, name, ',');) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(loadLibrary(modulePath(name)));
  }
}

}  // namespace
}  // namespace testing_support
