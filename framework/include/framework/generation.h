// What each generation of the framework changes, in one table that the framework (at compile
// time) and the host (at run time) both read: the virtual slot order of ModuleBase, the pin
// rules, the opcodes answered and the version reported. Constants only, with no record layout,
// so that the host can include it beside its own code.
#pragma once

#include <array>
#include <cstddef>

#include "framework/host_codes.h"

// The operations of ModuleBase that occupy virtual slots, named alike in every generation.
enum class ModuleOperation : int {
  destructor,  // two slots: the complete-object and the deleting destructor
  onPinStatusChange,
  handleEvent,
  processWithEvents,
  dispatch,
  open,
  close,
  spareHook,
  setSampleRate,
  setBlockSize,
  getSampleRate,
  getBlockSize,
  fillModuleProperties,
  getPinProperties,
  spareQueryA,
  spareQueryB,
  onResyncClock,
  onResyncClockIndex,
  onForwardedEvent,
  onForwardRequest,
};

// One generation's answers. A module object of the generation has exactly the operations of
// `slots`, in that order from the first vtable slot on.
struct GenerationTraits {
  // The descriptor's sdkVersion; the legacy variant has no such word and reports 0.
  int sdkVersion;
  // Created through main, with the 108-byte record, a fixed process entry that delivers queued
  // events at their samples, and the module's own sample clock.
  bool legacy;
  // The answer to opcode 11 (the interface version); 0 where the opcode is not answered.
  int interfaceVersion;
  // SkipRuntime and KeepRuntime decide which declarations get a runtime pin; without them
  // every declaration gets one.
  bool honoursRuntimeFlags;
  // An unbound Word32 pin keeps its value in its own storage (otherwise it has no value).
  bool word32Storage;
  // Opcode 13 answers the process-function info record.
  bool answersProcessFunctionInfo;
  // Opcode 8 with an index above 0 also calls onResyncClockIndex(index).
  bool resyncIndexHook;
  // Opcode 12 calls onForwardRequest(value, index, data) rather than onForwardRequest(index, data).
  bool forwardRequestTakesValue;
  // The legacy opcodes: 4 and 5 (the spare queries), 7 (queue an event), 9 (the descriptor),
  // 10 (may the module sleep) and 11; opcode 1 leaves the deletion to the record's entry.
  bool answersLegacyOpcodes;
  // countDownToSleep asks for sleep only while no queued event waits for its sample.
  bool sleepWaitsForQueuedEvents;
  const ModuleOperation* slots;
  int slotCount;
};

namespace generation_slots {

using Op = ModuleOperation;

inline constexpr Op kLegacyOrder[] = {
    Op::onPinStatusChange,
    Op::destructor,
    Op::processWithEvents,
    Op::dispatch,
    Op::open,
    Op::close,
    Op::spareHook,
    Op::setSampleRate,
    Op::setBlockSize,
    Op::getSampleRate,
    Op::getBlockSize,
    Op::handleEvent,
    Op::fillModuleProperties,
    Op::getPinProperties,
    Op::spareQueryA,
    Op::spareQueryB,
    Op::onResyncClock,
    Op::onForwardedEvent,
};

inline constexpr Op kOrderWithoutIndexHook[] = {
    Op::destructor,
    Op::onPinStatusChange,
    Op::handleEvent,
    Op::dispatch,
    Op::open,
    Op::close,
    Op::spareHook,
    Op::setSampleRate,
    Op::setBlockSize,
    Op::getSampleRate,
    Op::getBlockSize,
    Op::getPinProperties,
    Op::spareQueryA,
    Op::spareQueryB,
    Op::onResyncClock,
    Op::onForwardedEvent,
    Op::onForwardRequest,
};

// The same order with onResyncClockIndex right after onResyncClock.
template <int N>
constexpr std::array<Op, N + 1> withIndexHook(const Op (&order)[N]) {
  std::array<Op, N + 1> slots{};
  int to = 0;
  for (int from = 0; from < N; ++from) {
    slots[to++] = order[from];
    if (order[from] == Op::onResyncClock) slots[to++] = Op::onResyncClockIndex;
  }
  return slots;
}

inline constexpr auto kOrderWithIndexHook = withIndexHook(kOrderWithoutIndexHook);

template <int N>
constexpr int count(const Op (&)[N]) {
  return N;
}
template <size_t N>
constexpr int count(const std::array<Op, N>&) {
  return static_cast<int>(N);
}

}  // namespace generation_slots

namespace generations {

using namespace generation_slots;

// One row per generation; the columns are GenerationTraits' fields in order.
// clang-format off
//                                          sdk  legacy iface  flags  word32 op13   index  value  legacyOps waits
inline constexpr GenerationTraits kG2080 = {2080, false, 0,    false, false, false, false, false, false, false,
                                            kOrderWithoutIndexHook, count(kOrderWithoutIndexHook)};
inline constexpr GenerationTraits kG2120 = {2120, false, 0,    false, false, false, false, true,  false, false,
                                            kOrderWithoutIndexHook, count(kOrderWithoutIndexHook)};
inline constexpr GenerationTraits kG2210 = {2210, false, 0,    true,  true,  true,  true,  true,  false, false,
                                            kOrderWithIndexHook.data(), count(kOrderWithIndexHook)};
inline constexpr GenerationTraits kG2230 = {2230, false, 0,    true,  true,  true,  true,  true,  false, false,
                                            kOrderWithIndexHook.data(), count(kOrderWithIndexHook)};
inline constexpr GenerationTraits kLegacy = {0,   true,  1000, false, false, false, false, false, true,  true,
                                            kLegacyOrder, count(kLegacyOrder)};
// clang-format on

}  // namespace generations

// The traits of a descriptor's sdkVersion: the newest generation not newer than it, so that a
// library reporting a version between (or beyond) the known ones is hosted by the rules of the
// generation it builds on, and one reporting less than 2080 by the first generation's.
constexpr const GenerationTraits& generationOf(int sdkVersion) {
  return sdkVersion >= Generation::G2230   ? generations::kG2230
         : sdkVersion >= Generation::G2210 ? generations::kG2210
         : sdkVersion >= Generation::G2120 ? generations::kG2120
                                           : generations::kG2080;
}

// Whether a pin declaration with these flags gets a runtime pin, for the framework's createPins
// and the host's pin table alike.
constexpr bool getsRuntimePin(const GenerationTraits& generation, int flags) {
  if (!generation.honoursRuntimeFlags) return true;
  return !(flags & PinFlags::SkipRuntime) || (flags & PinFlags::KeepRuntime);
}
