// Where the tests find the module libraries, and loading them with a test failure on error.
#pragma once

#include <memory>
#include <string>

#include "host/module_instance.h"

namespace testing_support {

// A deliverable of this flavour by its short name ("rescaler").
std::string modulePath(const std::string& name);
// The probe module built for a generation.
std::string probePath(int generation);
// A library built into the test tree only, by its short name ("granulator_with_queries").
std::string testBuildPath(const std::string& name);

// Loads a library; records a test failure and returns null when it cannot be loaded.
std::unique_ptr<host::ModuleLibrary> loadLibrary(const std::string& path);

// Creates an instance (not opened); records a test failure and returns null when the module
// refuses to be created.
std::unique_ptr<host::ModuleInstance> createInstance(const host::ModuleLibrary& library,
                                                     host::HostSettings settings = {});

// Creates an instance, sets the rate and block size and opens it.
std::unique_ptr<host::ModuleInstance> openInstance(const host::ModuleLibrary& library, int blockSize,
                                                   float sampleRate = 44100.0f,
                                                   host::HostSettings settings = {});

}  // namespace testing_support
