// A module under test, loaded and created the way the host does it, and the pin roles a check
// needs: what it learns of the module comes from its descriptor and pin table alone.
#pragma once

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "check.h"
#include "host/module_instance.h"
#include "host/module_library.h"

namespace validate {

struct ModuleSession {
  std::unique_ptr<host::ModuleLibrary> library;
  std::unique_ptr<host::ModuleInstance> instance;  // after the library: closed before it unloads
};

// True, with the check skipped in the report, when this validator cannot load the library (a
// win32 DLL in the native build); checks that load the library ask this first.
bool skipUnlessLoadable(const CheckContext& context, CheckReport& report);
// Loads the library and checks that it has the entry points of a module; null, with a skip or a
// failure in the report, when it cannot be used here.
std::unique_ptr<host::ModuleLibrary> loadModuleLibrary(const CheckContext& context, CheckReport& report);
// Loads the library and creates one instance; false, with a failure in the report (or the
// check skipped, as above), when it cannot. The instance is not opened.
bool createSession(const CheckContext& context, CheckReport& report, ModuleSession& session,
                   host::HostSettings settings = {});
// A second instance from the session's library (many instances of one module).
std::unique_ptr<host::ModuleInstance> createInstance(const ModuleSession& session,
                                                     host::HostSettings settings = {});

// The host's pins by role.
std::vector<int> audioInputs(host::ModuleInstance& instance);
std::vector<int> audioOutputs(host::ModuleInstance& instance);
std::vector<int> controls(host::ModuleInstance& instance);  // settings and lists: non-audio inputs
const char* label(host::ModuleInstance& instance, int pin);

// Sets the rate and block size and opens the instance.
void openAt(host::ModuleInstance& instance, float sampleRate, int blockSize);
// Fills every audio input with noise of the given peak (1.0 is 10 V) and reports them Streaming.
void feedNoise(host::ModuleInstance& instance, std::mt19937& random, float peak = 0.5f);
// Sends one status to every input (audio and control), as a host does before the first block.
void sendInputStatuses(host::ModuleInstance& instance, int status);

}  // namespace validate
