// ModuleBase's virtual slots in this build's generation against the generation table, and the
// record entries the host calls against the operations they must reach. Built once per
// generation and once for the legacy variant, each against the framework of that generation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/module_entry.h"

namespace {

using Op = ModuleOperation;

constexpr int kAbsent = -1;

// Under the Itanium C++ ABI, which g++ and MinGW both follow, a pointer to a virtual member
// function holds 1 plus the byte offset of its slot in the vtable, then the this-adjustment.
template <class Pointer>
int slotOf(Pointer member) {
  static_assert(sizeof member == 2 * sizeof(intptr_t), "a member-function pointer is two words");
  intptr_t words[2];
  std::memcpy(words, &member, sizeof words);
  if ((words[0] & 1) == 0) return kAbsent;  // an ordinary function: no slot
  return static_cast<int>((words[0] - 1) / static_cast<intptr_t>(sizeof(void*)));
}

// The slot of an operation in ModuleBase; kAbsent where this generation has no such operation.
// A template only so that the operations other generations declare are never named here.
template <class Module = ModuleBase>
int slotOfOperation(Op operation) {
  switch (operation) {
    case Op::destructor: return kAbsent;  // no pointer to a destructor: see DestructorSlots
    case Op::onPinStatusChange: return slotOf(&Module::onPinStatusChange);
    case Op::handleEvent: return slotOf(&Module::handleEvent);
    case Op::processWithEvents:
      if constexpr (kGeneration.legacy) return slotOf(&Module::processWithEvents);
      return kAbsent;
    case Op::dispatch: return slotOf(&Module::dispatch);
    case Op::open: return slotOf(&Module::open);
    case Op::close: return slotOf(&Module::close);
    case Op::spareHook: return slotOf(&Module::spareHook);
    case Op::setSampleRate: return slotOf(&Module::setSampleRate);
    case Op::setBlockSize: return slotOf(&Module::setBlockSize);
    case Op::getSampleRate: return slotOf(&Module::getSampleRate);
    case Op::getBlockSize: return slotOf(&Module::getBlockSize);
    case Op::fillModuleProperties:
      if constexpr (kGeneration.legacy) return slotOf(&Module::fillModuleProperties);
      return kAbsent;
    case Op::getPinProperties: return slotOf(&Module::getPinProperties);
    case Op::spareQueryA: return slotOf(&Module::spareQueryA);
    case Op::spareQueryB: return slotOf(&Module::spareQueryB);
    case Op::onResyncClock: return slotOf(&Module::onResyncClock);
    case Op::onResyncClockIndex:
      if constexpr (kGeneration.resyncIndexHook) return slotOf(&Module::onResyncClockIndex);
      return kAbsent;
    case Op::onForwardedEvent: return slotOf(&Module::onForwardedEvent);
    case Op::onForwardRequest:
      if constexpr (kGeneration.legacy) {
        return kAbsent;
      } else if constexpr (kGeneration.forwardRequestTakesValue) {
        return slotOf(static_cast<void (Module::*)(int, int, void*)>(&Module::onForwardRequest));
      } else {
        return slotOf(static_cast<void (Module::*)(int, void*)>(&Module::onForwardRequest));
      }
  }
  return kAbsent;
}

// The generation's operations as the table orders them, one entry per vtable slot: the
// destructor takes two, the complete-object destructor and then the deleting one.
std::vector<Op> tableSlots() {
  std::vector<Op> slots;
  for (int i = 0; i < kGeneration.slotCount; ++i) {
    slots.push_back(kGeneration.slots[i]);
    if (kGeneration.slots[i] == Op::destructor) slots.push_back(Op::destructor);
  }
  return slots;
}

bool tableHas(Op operation) {
  for (int i = 0; i < kGeneration.slotCount; ++i)
    if (kGeneration.slots[i] == operation) return true;
  return false;
}

int destructorSlot() {
  const std::vector<Op> slots = tableSlots();
  for (size_t i = 0; i < slots.size(); ++i)
    if (slots[i] == Op::destructor) return static_cast<int>(i);
  return kAbsent;
}

// What reached the test module, and how.
struct Seen {
  int opcode = 0;
  EventRecord* event = nullptr;
  int startOffset = -1;
  int sampleCount = -1;
  bool destroyed = false;
};

constexpr int kTestOpcode = 0x5107;
constexpr int kTestAnswer = 0x0A5;

class SlotProbe : public ModuleBase {
 public:
  SlotProbe(HostCallback callback, void* hostHandle) : ModuleBase(callback, hostHandle) {}
  ~SlotProbe() override {
    if (seen != nullptr) seen->destroyed = true;
  }

  int dispatch(int opcode, int index, int value, void* data, float opt) override {
    if (opcode != kTestOpcode) return ModuleBase::dispatch(opcode, index, value, data, opt);
    seen->opcode = opcode;
    return kTestAnswer;
  }
  void handleEvent(EventRecord* event) override { seen->event = event; }
#if defined(MODULE_LEGACY)
  void processWithEvents(int startOffset, int sampleCount) override { render(startOffset, sampleCount); }
#endif

  void render(int startOffset, int sampleCount) {
    seen->startOffset = startOffset;
    seen->sampleCount = sampleCount;
  }

  Seen* seen = nullptr;
};

// The host's calls through each kind of record: a legacy record's process entry takes the
// record and runs processWithEvents; a modern one's takes the module and runs the routine. Each
// build uses the one of its own record.
[[maybe_unused]] void callProcessEntry(LegacyModuleRecord& record, ModuleBase*) {
  record.process(&record, 3, 5);
}
[[maybe_unused]] void callProcessEntry(ModuleRecord& record, ModuleBase* module) {
  record.process(module, 3, 5);
}

// False for a legacy record, which has no event entry.
[[maybe_unused]] bool callEventEntry(LegacyModuleRecord&, ModuleBase*, EventRecord*) { return false; }
[[maybe_unused]] bool callEventEntry(ModuleRecord& record, ModuleBase* module, EventRecord* event) {
  record.event(module, event);
  return true;
}

TEST(SlotOrder, EveryOperationSitsInTheSlotTheTableGives) {
  const std::vector<Op> slots = tableSlots();
  for (size_t slot = 0; slot < slots.size(); ++slot) {
    if (slots[slot] == Op::destructor) continue;
    SCOPED_TRACE(static_cast<int>(slots[slot]));
    EXPECT_EQ(slotOfOperation(slots[slot]), static_cast<int>(slot));
  }
}

TEST(SlotOrder, OperationsOutsideTheTableHaveNoSlot) {
  for (int op = static_cast<int>(Op::onPinStatusChange); op <= static_cast<int>(Op::onForwardRequest); ++op) {
    SCOPED_TRACE(op);
    if (!tableHas(static_cast<Op>(op))) {
      EXPECT_EQ(slotOfOperation(static_cast<Op>(op)), kAbsent);
    }
  }
}

TEST(SlotOrder, TheTableAgreesWithItsOwnRules) {
  EXPECT_EQ(tableHas(Op::onResyncClockIndex), kGeneration.resyncIndexHook);
  EXPECT_EQ(tableHas(Op::processWithEvents), kGeneration.legacy);
  EXPECT_EQ(tableHas(Op::fillModuleProperties), kGeneration.answersLegacyOpcodes);
  EXPECT_EQ(tableHas(Op::onForwardRequest), !kGeneration.legacy);
  EXPECT_TRUE(tableHas(Op::destructor));
}

// The deleting destructor follows the complete-object one; calling it through the vtable
// destroys the object.
TEST(SlotOrder, TheDestructorSlotsDestroyTheModule) {
  const int slot = destructorSlot();
  ASSERT_NE(slot, kAbsent);
  Seen seen;
  auto* module = new SlotProbe(nullptr, nullptr);
  module->seen = &seen;
  ModuleBase* base = module;
  void* const* vtable = *reinterpret_cast<void* const* const*>(base);
#if defined(_WIN32)
  using DeletingDestructor = void(__attribute__((thiscall))*)(ModuleBase*);
#else
  using DeletingDestructor = void (*)(ModuleBase*);
#endif
  reinterpret_cast<DeletingDestructor>(vtable[slot + 1])(base);
  EXPECT_TRUE(seen.destroyed);
}

TEST(RecordEntries, TheDispatcherEntryReachesDispatch) {
  Seen seen;
  SlotProbe module(nullptr, nullptr);
  module.seen = &seen;
  EXPECT_EQ(module.record.dispatcher(&module.record, kTestOpcode, 0, 0, nullptr, 0.0f), kTestAnswer);
  EXPECT_EQ(seen.opcode, kTestOpcode);
}

TEST(RecordEntries, TheProcessEntryReachesTheRoutine) {
  Seen seen;
  SlotProbe module(nullptr, nullptr);
  module.seen = &seen;
  module.setProcessRoutine<&SlotProbe::render>();
  callProcessEntry(module.record, &module);
  EXPECT_EQ(seen.startOffset, 3);
  EXPECT_EQ(seen.sampleCount, 5);
}

TEST(RecordEntries, TheEventEntryReachesHandleEvent) {
  Seen seen;
  SlotProbe module(nullptr, nullptr);
  module.seen = &seen;
  EventRecord event{0, EventType::forwardedEvent, 0, 0, 0};
  if (!callEventEntry(module.record, &module, &event)) GTEST_SKIP() << "the legacy record has no event entry";
  EXPECT_EQ(seen.event, &event);
}

}  // namespace

const ModuleEntry kModuleEntry = moduleEntry<SlotProbe>(ModuleTexts{"Slots", "Slots", "Slot order"});
