// Creating and answering legacy modules: created through main, described through opcode 9.
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "host/callback_observer.h"
#include "legacy_records.h"

namespace host {

namespace {

std::mutex registryMutex;
std::vector<std::pair<const void*, ModuleInstance*>> registry;
// The instance whose main call is running on this thread; its record is not known until
// main returns, and the module may call back before that.
thread_local ModuleInstance* instanceBeingCreated = nullptr;

// Searches the registry first and falls back to the instance under creation on this thread.
// Outside creation that fallback is null, so a record that is not registered yields null and
// legacyCallback answers 0.
ModuleInstance* instanceOf(const void* record) {
  {
    std::lock_guard<std::mutex> lock(registryMutex);
    for (const auto& entry : registry)
      if (entry.first == record) return entry.second;
  }
  return instanceBeingCreated;
}

}  // namespace

void rememberLegacyRecord(const LegacyModuleRecord* record, ModuleInstance* instance) {
  std::lock_guard<std::mutex> lock(registryMutex);
  registry.emplace_back(record, instance);
}

// Compares addresses without reading the record, so it can run after the module has deleted
// itself. A record that was never registered is ignored.
void forgetLegacyRecord(const LegacyModuleRecord* record) {
  std::lock_guard<std::mutex> lock(registryMutex);
  for (auto it = registry.begin(); it != registry.end(); ++it) {
    if (it->first == record) {
      registry.erase(it);
      return;
    }
  }
}

// Leaves clearing the properties to the caller.
bool readLegacyModuleProperties(const ModuleLibrary& library, ModuleProperties& properties) {
  LegacyMainFn legacyMain = library.legacyMain();
  if (legacyMain == nullptr) return false;
  LegacyModuleRecord* record = legacyMain(nullptr);
  if (record == nullptr) return false;
  const int answered =
      record->dispatcher(record, ModuleOpcode::queryModuleProperties, 0, 0, &properties, 0.0f);
  // The close opcode ends the short-lived instance, so the answer is kept in a local first and the
  // record is not touched afterwards.
  record->dispatcher(record, ModuleOpcode::close, 0, 0, nullptr, 0.0f);
  return answered != 0;
}

std::unique_ptr<ModuleInstance> ModuleInstance::createLegacy(const ModuleLibrary& library,
                                                             HostSettings settings) {
  LegacyMainFn legacyMain = library.legacyMain();
  if (legacyMain == nullptr) return nullptr;
  std::unique_ptr<ModuleInstance> instance(new ModuleInstance(std::move(settings)));
  instance->generation_ = &generations::kLegacy;
  HostCallback callback = instance->settings_.withCallback ? &ModuleInstance::legacyCallback : nullptr;
  // Set before main runs, because a callback made inside main carries a record the registry does
  // not hold yet.
  instanceBeingCreated = instance.get();
  LegacyModuleRecord* record = legacyMain(callback);
  // Cleared before the null check, so a refusal leaves no pointer to the instance that is about to
  // be destroyed.
  instanceBeingCreated = nullptr;
  if (record == nullptr) return nullptr;
  instance->legacyRecord_ = record;
  // Registered before the first dispatch: callbacks made while the module answers opcode 9 must
  // already find their instance.
  rememberLegacyRecord(record, instance.get());
  instance->dispatch(ModuleOpcode::queryModuleProperties, 0, 0, &instance->properties_);
  instance->readDeclarations();
  return instance;
}

int HOST_CDECL ModuleInstance::legacyCallback(ModuleRecord* record, int opcode, int index, int value,
                                              void* data, float) {
  // The named object lives until the function returns, so the leave hook runs after the answer is
  // worked out, and also when no instance is found.
  const ObservedCallback observed(opcode);
  ModuleInstance* instance = instanceOf(record);
  if (instance == nullptr) return 0;
  return instance->logAndAnswer(CallbackCall{opcode, index, value, reinterpret_cast<intptr_t>(data), nullptr},
                                data);
}

}  // namespace host
