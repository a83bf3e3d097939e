// The fixture every module suite derives from: one library, loaded before each test, and
// instances of it created and opened the way the host does; and a library held together with one
// instance, for suites that make their instances with settings of their own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/module_paths.h"

namespace testing_support {

// Loads the library at the path given at construction before each test, failing the test
// (not skipping it) when the library is missing or does not load: a module a suite needs that
// is not there is a broken build. `library` is valid in every test body.
class ModuleTest : public ::testing::Test {
 protected:
  explicit ModuleTest(std::string path) : path_(std::move(path)) {}

  void SetUp() override {
    library = loadLibrary(path_);
    ASSERT_TRUE(library) << path_;
  }

  // Created through the library's entry point and read by the host, but not opened.
  std::unique_ptr<host::ModuleInstance> create(host::HostSettings settings = {}) const {
    return createInstance(*library, std::move(settings));
  }

  // Created, told the rate and block size, and opened.
  std::unique_ptr<host::ModuleInstance> open(int blockSize = 64, float sampleRate = 44100.0f,
                                             host::HostSettings settings = {}) const {
    return openInstance(*library, blockSize, sampleRate, std::move(settings));
  }

  std::unique_ptr<host::ModuleLibrary> library;

 private:
  std::string path_;
};

// A library and one instance of its module; the instance goes first, the library after it.
struct LoadedInstance {
  std::unique_ptr<host::ModuleLibrary> library;
  std::unique_ptr<host::ModuleInstance> instance;

  host::ModuleInstance& operator*() { return *instance; }
  host::ModuleInstance* operator->() { return instance.get(); }
};

// Loads the library at path and creates (but does not open) an instance; a test failure, and a
// null instance, when either cannot be done.
inline LoadedInstance loadInstance(const std::string& path, host::HostSettings settings = {}) {
  LoadedInstance loaded;
  loaded.library = loadLibrary(path);
  if (!loaded.library) return loaded;
  loaded.instance = createInstance(*loaded.library, std::move(settings));
  return loaded;
}

}  // namespace testing_support
