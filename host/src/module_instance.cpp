/*
 * Drives one module through its dispatcher, process and event entries and answers what it calls
 * back. Creation picks the pin rules of the module's generation and lists its declarations;
 * opening builds the host pins from that list, binds them to the module's members and then sends
 * the open opcode. Modern and legacy modules share this path and differ in which of the two record
 * pointers is set; both are null after closing, and dispatching needs one of them. A callback is
 * logged first, then offered to the settings' override, and answered from the host's own state if
 * the override declines.
 */
#include "host/module_instance.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/callback_observer.h"
#include "legacy_records.h"

namespace host {

namespace {

// Reads the leading number and ignores what follows it, so "5 V" gives 5; text without a leading
// number gives 0, like a missing default.
double defaultValue(const PinProperties& p) {
  return p.defaultText != nullptr ? std::strtod(p.defaultText, nullptr) : 0.0;
}

// Host name handed to modules that ask for the info buffer.
constexpr char kInfoText[] = "modhost";

// A value in the form a legacy pinStatus event carries it for a pin of that data type.
int32_t valueWordFor(int dataType, double value) {
  switch (dataType) {
    case PinDataType::Float: {
      const float f = static_cast<float>(value);
      int32_t bits;
      // Copies the bits instead of converting the number: 1.0 becomes 0x3F800000, not 1.
      std::memcpy(&bits, &f, sizeof bits);
      return bits;
    }
    case PinDataType::Enum: return static_cast<int16_t>(value);
    case PinDataType::Bool: return value != 0.0 ? 1 : 0;
    case PinDataType::Word32: return static_cast<int32_t>(value);
    default: return 0;
  }
}

}  // namespace

bool readModuleProperties(const ModuleLibrary& library, ModuleProperties& properties) {
  // Zeroed first, so fields the library does not fill in read as 0.
  std::memset(&properties, 0, sizeof properties);
  GetModulePropertiesFn get = library.getModuleProperties();
  if (get != nullptr) return get(0, &properties) != 0;
  return readLegacyModuleProperties(library, properties);
}

std::unique_ptr<ModuleInstance> ModuleInstance::create(const ModuleLibrary& library, HostSettings settings) {
  MakeModuleFn make = library.makeModule();
  if (make == nullptr) return createLegacy(library, std::move(settings));
  std::unique_ptr<ModuleInstance> instance(new ModuleInstance(std::move(settings)));
  ModuleProperties& properties = instance->properties_;
  readModuleProperties(library, properties);
  instance->generation_ = &generationOf(properties.sdkVersion);
  HostCallback callback = instance->settings_.withCallback ? &ModuleInstance::callback : nullptr;
  // The instance's address goes along as the host handle, which callback() casts back to find the
  // instance. It stays valid because the instance lives on the heap and cannot be copied.
  instance->record_ = make(0, 1, callback, instance.get());
  // record_ is still null on a refusal, so the destructor sends no close.
  if (instance->record_ == nullptr) return nullptr;
  instance->readDeclarations();
  return instance;
}

ModuleInstance::~ModuleInstance() {
  if (isOpen()) close();
}

int ModuleInstance::dispatch(int opcode, int index, int value, void* data, float opt) {
  if (legacyRecord_ != nullptr)
    return legacyRecord_->dispatcher(legacyRecord_, opcode, index, value, data, opt);
  return record_->dispatcher(record_, opcode, index, value, data, opt);
}

void ModuleInstance::setSampleRate(float rate) {
  sampleRate_ = rate;
  dispatch(ModuleOpcode::setSampleRate, 0, 0, nullptr, rate);
}

void ModuleInstance::setBlockSize(int size) {
  blockSize_ = size;
  dispatch(ModuleOpcode::setBlockSize, 0, size);
}

// Asks for index 0, 1, 2 and so on until the module answers 0. That answer is what ends the loop,
// so a module must give it past its last declaration.
void ModuleInstance::readDeclarations() {
  declarations_.clear();
  for (int index = 0;; ++index) {
    PinProperties p;
    std::memset(&p, 0, sizeof p);
    if (dispatch(ModuleOpcode::getPinProperties, index, 0, &p) == 0) break;
    declarations_.push_back(p);
  }
}

void ModuleInstance::open() {
  // Pins come first, so that the module finds its buffer addresses and default values in place
  // while it handles open, and gets the right pin count when it asks. The block size must be set
  // by now if the buffers are to follow it.
  makePins();
  dispatch(ModuleOpcode::open);
}

int ModuleInstance::close() {
  const int answer = dispatch(ModuleOpcode::close);
  // Forgotten after the close dispatch, so callbacks made while closing still find this instance.
  // Clearing the pointers below keeps the destructor from closing a second time.
  if (legacyRecord_ != nullptr) forgetLegacyRecord(legacyRecord_);
  record_ = nullptr;
  legacyRecord_ = nullptr;
  return answer;
}

// Pairs host pins with declarations, then binds the declarations. With declarations 0 and 2 shown,
// 1 not shown, 2 marked AutoDuplicate and a pin count of 4, pins 0 and 1 take declarations 0 and
// 2, pins 2 and 3 repeat declaration 2 unbound, and declaration 1 gets an unlisted buffer.
void ModuleInstance::makePins() {
  const size_t length =
      static_cast<size_t>(std::max(settings_.bufferLength > 0 ? settings_.bufferLength : blockSize_, 1));
  const int guard = std::max(settings_.guardSamples, 0);
  const size_t stored = length + 2 * static_cast<size_t>(guard);
  std::vector<int> shown;  // declarations that get a runtime pin, in order
  for (size_t d = 0; d < declarations_.size(); ++d)
    if (getsRuntimePin(*generation_, declarations_[d].flags)) shown.push_back(static_cast<int>(d));
  reportedPinCount_ =
      settings_.pinCount != HostSettings::kDeclaredPins ? settings_.pinCount : static_cast<int>(shown.size());
  // A negative count is reported to the module as it stands, but makes no pins here.
  const int count = std::max(reportedPinCount_, 0);
  const bool repeatsLast = !declarations_.empty() && (declarations_.back().flags & PinFlags::AutoDuplicate) &&
                           getsRuntimePin(*generation_, declarations_.back().flags);

  pins_.assign(static_cast<size_t>(count), HostPin());
  unlistedBuffers_.clear();
  for (int j = 0; j < count; ++j) {
    HostPin& pin = pins_[j];
    pin.buffer.assign(stored, 0.0f);
    pin.guard = guard;
    if (j < static_cast<int>(shown.size())) {
      pin.declaration = shown[j];
      pin.properties = declarations_[shown[j]];
    } else if (repeatsLast) {
      pin.declaration = static_cast<int>(declarations_.size()) - 1;
      pin.properties = declarations_.back();
      pin.properties.variable = nullptr;  // repeated pins keep their own storage
    }
  }
  unlistedBuffers_.reserve(declarations_.size());
  for (size_t d = 0; d < declarations_.size(); ++d) {
    // Finds the first pin that shows the declaration. Repeats of it come later, are not bound and
    // keep zeroed buffers.
    auto it = std::find_if(pins_.begin(), pins_.end(),
                           [&](const HostPin& p) { return p.declaration == static_cast<int>(d); });
    if (it != pins_.end()) {
      bind(it->properties, it->buffer, guard);
    } else {
      // A declaration without a pin, or beyond a small pin count, still gets a buffer, so the
      // module's member points at real samples.
      unlistedBuffers_.emplace_back(stored, 0.0f);
      bind(declarations_[d], unlistedBuffers_.back(), guard);
    }
  }
}

// Writes the buffer address (past its front guard) or the default value into the member a
// declaration names; the guards keep their zeros.
void ModuleInstance::bind(const PinProperties& p, std::vector<float>& buffer, int guard) {
  const double value = defaultValue(p);
  // The buffer's address tells which pin it belongs to; an unlisted buffer matches none.
  for (HostPin& pin : pins_)
    if (pin.buffer.data() == buffer.data()) pin.valueWord = valueWordFor(p.dataType, value);
  if (p.dataType == PinDataType::AudioBuffer) {
    std::fill(buffer.begin() + guard, buffer.end() - guard, static_cast<float>(value * 0.1));  // volts / 10
    if (p.variable != nullptr) *static_cast<float**>(p.variable) = buffer.data() + guard;
    return;
  }
  if (p.variable == nullptr) return;
  switch (p.dataType) {
    case PinDataType::Float: *static_cast<float*>(p.variable) = static_cast<float>(value); break;
    case PinDataType::Enum: *static_cast<int16_t*>(p.variable) = static_cast<int16_t>(value); break;
    case PinDataType::Bool: *static_cast<uint8_t*>(p.variable) = value != 0.0 ? 1 : 0; break;
    case PinDataType::Word32: *static_cast<int32_t*>(p.variable) = static_cast<int32_t>(value); break;
    default: break;
  }
}

// Pins that share a label, as repeated ones do, resolve to the lowest index.
int ModuleInstance::findPin(const std::string& label) const {
  for (size_t j = 0; j < pins_.size(); ++j)
    if (pins_[j].properties.name != nullptr && label == pins_[j].properties.name) return static_cast<int>(j);
  return -1;
}

void ModuleInstance::fill(int pin, float value) {
  HostPin& p = pins_.at(pin);
  std::fill(p.samples(), p.samples() + p.length(), value);
}

// Updates valueWord before checking the binding, so an unbound pin that returns false still passes
// its new value to a legacy module in the next sendPinStatus.
bool ModuleInstance::setValue(int pin, double value) {
  const PinProperties& p = pins_.at(pin).properties;
  pins_.at(pin).valueWord = valueWordFor(p.dataType, value);
  if (p.variable == nullptr || p.dataType == PinDataType::AudioBuffer) return false;
  switch (p.dataType) {
    case PinDataType::Float: *static_cast<float*>(p.variable) = static_cast<float>(value); return true;
    case PinDataType::Enum: *static_cast<int16_t*>(p.variable) = static_cast<int16_t>(value); return true;
    case PinDataType::Bool: *static_cast<uint8_t*>(p.variable) = value != 0.0 ? 1 : 0; return true;
    case PinDataType::Word32: *static_cast<int32_t*>(p.variable) = static_cast<int32_t>(value); return true;
    default: return false;
  }
}

void ModuleInstance::sendPinStatus(int pin, int status) {
  const bool known = pin >= 0 && pin < pinCount();
  // A modern module's event carries 0 here. An index outside the pins is still sent, also with 0.
  const int32_t newValue = legacyRecord_ != nullptr && known ? pins_[pin].valueWord : 0;
  sendEvent(EventRecord{sampleClock_, EventType::pinStatus, status, newValue, pin});
}

void ModuleInstance::sendEvent(EventRecord event) {
  // Cleared before delivery, so a sleep request the module makes while handling the event stays in
  // force.
  if (event.type == EventType::pinStatus) sleeping_ = false;  // a status wakes the module
  if (legacyRecord_ != nullptr) {
    // The address is that of this call's own copy, so the module must take what it needs before
    // dispatch returns.
    dispatch(ModuleOpcode::queueEvent, 0, 0, &event);
    return;
  }
  record_->event(record_->module, &event);
}

std::vector<CallbackCall> ModuleInstance::calls(int opcode) const {
  std::vector<CallbackCall> matching;
  for (const CallbackCall& c : calls_)
    if (c.opcode == opcode) matching.push_back(c);
  return matching;
}

void ModuleInstance::clearLog() {
  calls_.clear();
  statusReports_.clear();
}

int HOST_CDECL ModuleInstance::callback(ModuleRecord* record, int opcode, int index, int value, void* data,
                                        float) {
  const ObservedCallback observed(opcode);
  auto* instance = static_cast<ModuleInstance*>(record->hostHandle);
  return instance->logAndAnswer(
      CallbackCall{opcode, index, value, reinterpret_cast<intptr_t>(data), record->process}, data);
}

int ModuleInstance::logAndAnswer(const CallbackCall& call, void* data) {
  if (settings_.logCalls) calls_.push_back(call);
  return answer(call, data);
}

int ModuleInstance::answer(const CallbackCall& call, void* data) {
  // An override's answer replaces the host's side effects too: an overridden requestSleep neither
  // puts the instance to sleep nor counts. An empty optional falls through to the host.
  if (settings_.overrideAnswer) {
    if (std::optional<int> answer = settings_.overrideAnswer(call)) return *answer;
  }
  const int index = call.index;
  const int value = call.value;
  const bool known = index >= 0 && index < pinCount();
  switch (call.opcode) {
    case HostOpcode::setPinStatus:
      // The pointer argument carries a clock as an integer, as Pin::sendStatus passes it, and must
      // not be dereferenced.
      statusReports_.push_back(
          StatusReport{index, value, static_cast<int>(reinterpret_cast<intptr_t>(data))});
      return 0;
    case HostOpcode::isPinConnected: return known && pins_[index].connected ? 1 : 0;
    case HostOpcode::forwardPinValue: return 0;
    case HostOpcode::getSampleClock: return sampleClock_;
    case HostOpcode::getPinBuffer:
      return known ? static_cast<int>(reinterpret_cast<intptr_t>(pins_[index].samples())) : 0;
    case HostOpcode::getPinBufferClock:
      // Pin::currentSample subtracts this from the module's clock: with a buffer clock of 1000, a
      // module at 1064 reads element 64 if its block is longer than that.
      return known && pins_[index].bufferClock >= 0 ? pins_[index].bufferClock : sampleClock_;
    case HostOpcode::requestSleep:
      // Takes effect at the next process call; the one now running finishes.
      sleeping_ = settings_.honourSleep;
      ++sleepRequests_;
      return 0;
    case HostOpcode::fillInfoBuffer:
      if (data != nullptr) {
        // The module's buffer must hold 100 bytes; the text and its terminator take the first 8.
        std::memset(data, 0, 100);
        std::memcpy(data, kInfoText, sizeof kInfoText);
      }
      return 0;
    case HostOpcode::getPinCount: return reportedPinCount_;
    // Nothing to update, since process() reads the entry from the record on each call.
    case HostOpcode::processFunctionChanged: return 0;
    default: return 0;
  }
}

}  // namespace host
