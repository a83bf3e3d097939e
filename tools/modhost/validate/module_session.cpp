/*
 * Takes a check from a library path to a created but unopened instance, then supplies the pin
 * lists and input feeds to drive it with. createSession goes through loadModuleLibrary, which
 * turns away a PE file first and then tests the entry points; the refusal is in the report before
 * null or false goes back, so the caller can simply return. The pin helpers keep no state: they
 * read the pin table afresh on each call, and a pin is named by its index there.
 */
#include "module_session.h"

#include "library_linkage.h"

namespace validate {

bool skipUnlessLoadable(const CheckContext& context, CheckReport& report) {
  if (!isPeFile(context.libraryPath)) return false;
  report.skip("a win32 DLL: run it under wine or use --compare");
  return true;
}

// A library with makeModule must have getModuleProperties beside it; one with only legacyMain
// passes without. The resets turn a library that loaded but is unusable into the null that callers
// test for.
std::unique_ptr<host::ModuleLibrary> loadModuleLibrary(const CheckContext& context, CheckReport& report) {
  if (skipUnlessLoadable(context, report)) return nullptr;
  std::string error;
  std::unique_ptr<host::ModuleLibrary> library = host::ModuleLibrary::load(context.libraryPath, &error);
  if (!library) {
    report.fail("does not load: " + error, whereText(context));
  } else if (library->makeModule() == nullptr && library->legacyMain() == nullptr) {
    report.fail("exports neither main nor makeModule", whereText(context));
    library.reset();
  } else if (library->makeModule() != nullptr && library->getModuleProperties() == nullptr) {
    report.fail("exports makeModule without getModuleProperties", whereText(context));
    library.reset();
  }
  return library;
}

bool createSession(const CheckContext& context, CheckReport& report, ModuleSession& session,
                   host::HostSettings settings) {
  session.library = loadModuleLibrary(context, report);
  if (!session.library) return false;
  session.instance = host::ModuleInstance::create(*session.library, settings);
  if (!session.instance) {
    report.fail("refuses to be created", whereText(context));
    return false;
  }
  return true;
}

std::unique_ptr<host::ModuleInstance> createInstance(const ModuleSession& session,
                                                     host::HostSettings settings) {
  // Nothing is reported here: a null goes to the caller, which knows the circumstances to put in
  // its failure.
  return host::ModuleInstance::create(*session.library, settings);
}

namespace {

// Whatever is not Output counts as input. Together with isAudio this sorts pins into audioInputs,
// audioOutputs and controls without overlap; a non-audio output lands in none of them.
bool isInput(const host::HostPin& pin) { return pin.properties.direction != PinDirection::Output; }
bool isAudio(const host::HostPin& pin) { return pin.properties.dataType == PinDataType::AudioBuffer; }

}  // namespace

std::vector<int> audioInputs(host::ModuleInstance& instance) {
  std::vector<int> out;
  for (int j = 0; j < instance.pinCount(); ++j)
    if (isInput(instance.pin(j)) && isAudio(instance.pin(j))) out.push_back(j);
  return out;
}

std::vector<int> audioOutputs(host::ModuleInstance& instance) {
  std::vector<int> out;
  for (int j = 0; j < instance.pinCount(); ++j)
    if (!isInput(instance.pin(j)) && isAudio(instance.pin(j))) out.push_back(j);
  return out;
}

std::vector<int> controls(host::ModuleInstance& instance) {
  std::vector<int> out;
  for (int j = 0; j < instance.pinCount(); ++j)
    if (isInput(instance.pin(j)) && !isAudio(instance.pin(j))) out.push_back(j);
  return out;
}

const char* label(host::ModuleInstance& instance, int pin) {
  const char* name = instance.pin(pin).properties.name;
  return name != nullptr ? name : "";
}

void openAt(host::ModuleInstance& instance, float sampleRate, int blockSize) {
  instance.setSampleRate(sampleRate);
  instance.setBlockSize(blockSize);
  instance.open();
}

void feedNoise(host::ModuleInstance& instance, std::mt19937& random, float peak) {
  // The default peak of 0.5 gives samples from -0.5 up to 0.5, that is 5 V either way.
  std::uniform_real_distribution<float> noise(-peak, peak);
  for (int j : audioInputs(instance)) {
    for (float& x : instance.pin(j).buffer) x = noise(random);
    instance.sendPinStatus(j, PinStatus::Streaming);
  }
}

void sendInputStatuses(host::ModuleInstance& instance, int status) {
  for (int j = 0; j < instance.pinCount(); ++j)
    if (isInput(instance.pin(j))) instance.sendPinStatus(j, status);
}

}  // namespace validate
