#include <cstring>
#include <new>

#include "framework/module_base.h"

void Pin::init(ModuleBase* owner, int runtimeIndex, int type, void* variable) {
  module = owner;
  index = runtimeIndex;
  dataType = type;
  value = variable;
  status = PinStatus::Static;
  storage.word = 0;
  if (variable != nullptr) return;
  switch (type) {
    case PinDataType::AudioBuffer:
      storage.word = static_cast<uint32_t>(owner->callHost(HostOpcode::getPinBuffer, runtimeIndex));
      break;
    case PinDataType::Enum:
    case PinDataType::Bool:
    case PinDataType::Float: break;
    case PinDataType::Word32:
      if (!kGeneration.word32Storage) return;  // no storage: value stays null
      break;
    default: return;  // no storage for this type: value stays null
  }
  value = &storage;
}

void Pin::notifyStatus(int newStatus) {
  status = newStatus;
  module->onPinStatusChange(*this);
  if (newStatus == PinStatus::Changed) status = PinStatus::Static;
}

void Pin::sendStatus(int newStatus, int clock) {
  module->callHost(HostOpcode::setPinStatus, index, newStatus, reinterpret_cast<void*>(clock));
}

float Pin::currentSample() {
  if (dataType != PinDataType::AudioBuffer || value == nullptr) return 0.0f;
  const float* samples = *static_cast<float* const*>(value);
  if (samples == nullptr) return 0.0f;
  int bufferClock = module->callHost(HostOpcode::getPinBufferClock, index);
  // The host's clock is a 32-bit count that wraps around: take the distance modulo 2^32, so a
  // clock before the buffer shows as a huge distance and falls outside it too.
  const uint32_t offset =
      static_cast<uint32_t>(module->getSampleClock()) - static_cast<uint32_t>(bufferClock);
  const int length = module->getBlockSize();
  if (length <= 0 || offset >= static_cast<uint32_t>(length)) return 0.0f;
  return samples[offset];
}

void ModuleBase::createPins() {
  if constexpr (kGeneration.legacy) startOwnClock();
  // A second open rebuilds the pins: the old ones go even when no new ones can be made, since
  // their buffer addresses belong to the host's previous set of pins.
  delete[] pins;
  pins = nullptr;
  pinCount = 0;
  int count = callHost(HostOpcode::getPinCount);
  if (count <= 0) return;
  pins = new (std::nothrow) Pin[count];
  if (pins == nullptr) return;
  pinCount = count;

  PinProperties p;
  int declaration = 0;
  int runtime = 0;
  std::memset(&p, 0, sizeof p);
  bool declared = getPinProperties(declaration, p);
  while (declared && runtime < count) {
    if (getsRuntimePin(kGeneration, p.flags)) {
      pins[runtime].init(this, runtime, p.dataType, p.variable);
      ++runtime;
    }
    ++declaration;
    std::memset(&p, 0, sizeof p);
    declared = getPinProperties(declaration, p);
  }

  // The last declaration the loop read decides whether it repeats for the remaining host pins.
  std::memset(&p, 0, sizeof p);
  getPinProperties(declaration - 1, p);
  const bool repeats = getsRuntimePin(kGeneration, p.flags) && (p.flags & PinFlags::AutoDuplicate);
  for (; runtime < count; ++runtime) {
    if (repeats) {
      pins[runtime].init(this, runtime, p.dataType, nullptr);
    } else {  // nothing describes this host pin: it stays empty, with no value
      pins[runtime].module = this;
      pins[runtime].index = runtime;
    }
  }
}
