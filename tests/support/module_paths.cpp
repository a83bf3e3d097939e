/*
 * Builds library paths from short names under two directories fixed at compile time, and wraps the
 * host's load and create calls so that a failure is recorded in the running test. The wrappers
 * still return null then, so callers must check before dereferencing.
 */
#include "support/module_paths.h"

#include <gtest/gtest.h>

namespace testing_support {

std::string modulePath(const std::string& name) {
  return std::string(MODULE_DIR) + "/" + host::libraryFileName(name);
}

std::string testBuildPath(const std::string& name) {
  return std::string(PROBE_DIR) + "/" + host::libraryFileName(name);
}

std::string probePath(int generation) { return testBuildPath("probe_" + std::to_string(generation)); }

std::unique_ptr<host::ModuleLibrary> loadLibrary(const std::string& path) {
  std::string error;
  auto library = host::ModuleLibrary::load(path, &error);
  // EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in a
  // function that returns a pointer.
  EXPECT_TRUE(library) << error;
  return library;
}

std::unique_ptr<host::ModuleInstance> createInstance(const host::ModuleLibrary& library,
                                                     host::HostSettings settings) {
  auto instance = host::ModuleInstance::create(library, std::move(settings));
  EXPECT_TRUE(instance) << "the module refused to be created";
  return instance;
}

std::unique_ptr<host::ModuleInstance> openInstance(const host::ModuleLibrary& library, int blockSize,
                                                   float sampleRate, host::HostSettings settings) {
  auto instance = createInstance(library, std::move(settings));
  if (!instance) return nullptr;
  // Rate and block size are set first, so the instance already has both when it opens.
  instance->setSampleRate(sampleRate);
  instance->setBlockSize(blockSize);
  instance->open();
  return instance;
}

}  // namespace testing_support
