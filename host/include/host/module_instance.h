// One module instance driven the way the host drives it: created through makeModule, told the
// sample rate and block size, opened, fed through buffers and pin bindings, told of input
// statuses through events, rendered block by block, and closed. It answers every callback the
// module makes and keeps a log of them; a sleeping instance is not called until a status event
// wakes it.
//
// A legacy library (one that exports main instead of makeModule) is driven through the same
// calls: it is created through main, describes itself through dispatcher opcode 9, and takes
// its events as timed events queued through opcode 7, which it delivers at their sample.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/generation.h"
#include "framework/host_interface.h"
#include "host/module_library.h"

namespace host {

// One callback the module made, as it arrived.
struct CallbackCall {
  int opcode;
  int index;
  int value;
  intptr_t data;
  ProcessEntry recordProcess;  // the record's process entry at the time of the call
};

// A status the module reported for one of its pins.
struct StatusReport {
  int pin;
  int status;
  int clock;
};

// How the host answers; tests change these to probe a module.
struct HostSettings {
  bool withCallback = true;  // false: the module is created without a host callback
  static constexpr int kDeclaredPins = INT_MIN;
  int pinCount = kDeclaredPins;  // pin count the host reports; by default one per runtime-pin declaration
  int bufferLength = 0;          // samples per pin buffer; 0: the block size at open
  // Samples of guard zone before and after every pin buffer: the module is handed the address
  // past the front guard, so a write outside the buffer lands in a guard a test can inspect.
  int guardSamples = 0;
  bool logCalls = true;  // keep every callback in calls()
  // false: a sleep request is counted but not honoured, so the module keeps being called on
  // the path it takes towards sleep (the benchmarks time those paths this way).
  bool honourSleep = true;
  // Answers a callback in the host's place whenever it returns a value, for any opcode; the
  // host answers the rest itself, and opcodes it does not know with 0.
  std::function<std::optional<int>(const CallbackCall&)> overrideAnswer;
};

// A pin as the host holds it: the declaration it shows and its sample buffer.
struct HostPin {
  int declaration = -1;  // declaration index, -1 for a host pin no declaration describes
  PinProperties properties = {};
  // The pin's samples, with the host's guard zones (HostSettings::guardSamples) before and after
  // them: element `guard` is the one the module sees as element 0.
  std::vector<float> buffer;
  int guard = 0;
  bool connected = true;
  // The pin's value as a legacy event carries it: a list entry, 0 or 1, or a float's bits; kept
  // from the default and from setValue.
  int32_t valueWord = 0;
  int bufferClock = -1;  // clock of buffer element 0; -1 follows the host's sample clock

  // The samples the module sees, without the guards.
  float* samples() { return buffer.data() + guard; }
  int length() const { return static_cast<int>(buffer.size()) - 2 * guard; }
};

class ModuleInstance {
 public:
  // Creates an instance through makeModule(0, 1, ...), or through main for a legacy library,
  // and reads its descriptor and pin declarations; null when the library has neither entry
  // point or the module refuses.
  static std::unique_ptr<ModuleInstance> create(const ModuleLibrary& library, HostSettings settings = {});
  ~ModuleInstance();  // closes the module if it is still open
  ModuleInstance(const ModuleInstance&) = delete;
  ModuleInstance& operator=(const ModuleInstance&) = delete;

  // The record of a modern module; null for a legacy one.
  ModuleRecord* record() const { return record_; }
  // The record of a legacy module; null for a modern one.
  LegacyModuleRecord* legacyRecord() const { return legacyRecord_; }
  bool isLegacy() const { return legacyRecord_ != nullptr; }
  ModuleBase* module() const { return legacyRecord_ != nullptr ? legacyRecord_->module : record_->module; }
  // The descriptor the module gave when it was created.
  const ModuleProperties& properties() const { return properties_; }
  int dispatch(int opcode, int index = 0, int value = 0, void* data = nullptr, float opt = 0.0f);

  void setSampleRate(float rate);
  void setBlockSize(int size);
  int blockSize() const { return blockSize_; }
  // Makes the host's pins (buffers, default values written through the bindings) and sends
  // the open opcode.
  void open();
  // Sends the close opcode and returns the module's answer; the module deletes itself.
  int close();
  bool isOpen() const { return record_ != nullptr || legacyRecord_ != nullptr; }

  // The module's declarations as the host read them through opcode 6.
  const std::vector<PinProperties>& declarations() const { return declarations_; }
  int pinCount() const { return static_cast<int>(pins_.size()); }
  HostPin& pin(int index) { return pins_.at(index); }
  // The runtime index of the pin with that label, -1 when there is none.
  int findPin(const std::string& label) const;
  float* buffer(int pin) { return pins_.at(pin).samples(); }
  void fill(int pin, float value);
  // Writes a value through the pin's binding by its data type (Float, Enum, Bool, Word32);
  // false when the pin is unbound or has another type.
  bool setValue(int pin, double value);

  // Sends a pinStatus event stamped with the sample clock; wakes a sleeping module. A legacy
  // module gets it queued, with the pin's valueWord as its new value.
  void sendPinStatus(int pin, int status);
  // Delivers the event through the event entry; a legacy module gets it queued (opcode 7) and
  // delivers it once its own clock reaches the event's time.
  void sendEvent(EventRecord event);

  // Calls the process entry unless the module sleeps; false when it was not called.
  // Inline: the benchmarks time this call with the module.
  bool process(int startOffset, int sampleCount) {
    if (sleeping_) return false;
    if (legacyRecord_ != nullptr)
      legacyRecord_->process(legacyRecord_, startOffset, sampleCount);
    else
      record_->process(record_->module, startOffset, sampleCount);
    return true;
  }
  // Processes one block of the block size and advances the sample clock by it.
  bool renderBlock() {
    const bool called = process(0, blockSize_);
    ++(called ? blocksRendered_ : blocksSlept_);
    // The clock is a 32-bit count that wraps around, as the modules expect of it.
    sampleClock_ = static_cast<int>(static_cast<uint32_t>(sampleClock_) + static_cast<uint32_t>(blockSize_));
    return called;
  }

  int sampleClock() const { return sampleClock_; }
  void setSampleClock(int clock) { sampleClock_ = clock; }
  bool sleeping() const { return sleeping_; }
  int sleepRequests() const { return sleepRequests_; }
  int blocksRendered() const { return blocksRendered_; }
  int blocksSlept() const { return blocksSlept_; }

  HostSettings& settings() { return settings_; }
  const std::vector<CallbackCall>& calls() const { return calls_; }
  std::vector<CallbackCall> calls(int opcode) const;
  const std::vector<StatusReport>& statusReports() const { return statusReports_; }
  void clearLog();

 private:
  explicit ModuleInstance(HostSettings settings) : settings_(std::move(settings)) {}
  static int HOST_CDECL callback(ModuleRecord* record, int opcode, int index, int value, void* data,
                                 float opt);
  // The callback handed to legacy modules, whose records hold no host handle.
  static int HOST_CDECL legacyCallback(ModuleRecord* record, int opcode, int index, int value, void* data,
                                       float opt);
  static std::unique_ptr<ModuleInstance> createLegacy(const ModuleLibrary& library, HostSettings settings);
  int logAndAnswer(const CallbackCall& call, void* data);
  int answer(const CallbackCall& call, void* data);
  void readDeclarations();
  void makePins();
  void bind(const PinProperties& properties, std::vector<float>& buffer, int guard);

  HostSettings settings_;
  ModuleRecord* record_ = nullptr;
  LegacyModuleRecord* legacyRecord_ = nullptr;
  ModuleProperties properties_ = {};
  float sampleRate_ = 44100.0f;
  int blockSize_ = 1024;
  const GenerationTraits* generation_ = &generationOf(0);  // the pin rules the module is hosted by
  int reportedPinCount_ = 0;
  std::vector<PinProperties> declarations_;
  std::vector<HostPin> pins_;
  std::vector<std::vector<float>> unlistedBuffers_;  // for declarations without a runtime pin
  int sampleClock_ = 0;
  bool sleeping_ = false;
  int sleepRequests_ = 0;
  int blocksRendered_ = 0;
  int blocksSlept_ = 0;
  std::vector<CallbackCall> calls_;
  std::vector<StatusReport> statusReports_;
};

// Reads the descriptor through getModuleProperties(0, ...); false when the library refuses.
bool readModuleProperties(const ModuleLibrary& library, ModuleProperties& properties);

}  // namespace host
