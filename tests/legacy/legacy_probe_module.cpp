// A legacy module that shows the legacy framework's workings to the tests.
#include <cstdlib>
#include <cstring>
#include <new>

#include "framework/module_entry.h"
#include "legacy_probe_protocol.h"

namespace {

// Builds a module whose routines fill the output with ones and report each run to the host, along
// with status changes and forwarded events, so that the order of the calls forms a trace. Its
// dispatcher answers the test queries itself and hands the remaining opcodes to ModuleBase. This
// flag is shared by all instances in the loaded library: while it is set, the nothrow operator new
// below returns null.
bool memoryRefused = false;

}  // namespace

// The library's own allocation, which the tests can make fail, and its matching release.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // The nothrow form reports failure by returning null, so callers have to check the pointer.
  if (memoryRefused) return nullptr;
  // malloc(0) may return null, which would look like a refusal, so an empty request asks for one
  // byte.
  return std::malloc(size != 0 ? size : 1);
}
// The memory above comes from malloc and must go back through free, whether or not the compiler
// passes the size.
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace {

using namespace legacy_probe;

class LegacyProbeModule : public ModuleBase {
 public:
  LegacyProbeModule(HostCallback callback, void* hostHandle) : ModuleBase(callback, hostHandle) {
    setProcessRoutine<&LegacyProbeModule::writeOnes>();
  }

  // Bound pins pass the address of a member, unbound ones pass nullptr. An index outside the list
  // returns false, which the dispatcher answers with 0.
  bool getPinProperties(int index, PinProperties& p) override {
    using namespace PinDirection;
    using namespace PinDataType;
    switch (index) {
      case kIn: declarePin(p, &input, Input, AudioBuffer, "In", "0"); return true;
      case kOut: declarePin(p, &output, Output, AudioBuffer, "Out", "0"); return true;
      case kLevel: declarePin(p, &level, Parameter, Float, "Level", "0.5"); return true;
      case kChoice: declarePin(p, &choice, Parameter, Enum, "Choice", "1", "a,b,c"); return true;
      case kToggle: declarePin(p, &toggle, Parameter, Bool, "Toggle", "0"); return true;
      case kLoose: declarePin(p, nullptr, Parameter, Float, "Loose", "0"); return true;
      case kWord: declarePin(p, nullptr, Parameter, Word32, "Word", "0"); return true;
      case kForwarded: declarePin(p, nullptr, Parameter, kHostForwardedType, "Forwarded", "0"); return true;
      case kSkipped:
        declarePin(p, &skipped, Parameter, Float, "Skipped", "0", nullptr, PinFlags::SkipRuntime);
        return true;
      case kExtra:
        declarePin(p, nullptr, Input, AudioBuffer, "Extra", "0", nullptr, PinFlags::AutoDuplicate);
        return true;
      default: return false;
    }
  }

  void onPinStatusChange(Pin& pin) override {
    // The clock is a number carried in the pointer argument; the trace reads it back as one, and
    // nobody may dereference it.
    callHost(statusSeen, pin.index, pin.status,
             reinterpret_cast<void*>(static_cast<intptr_t>(renderClock())));
  }

  void onForwardedEvent(int time, int valueA, int16_t valueB) override {
    callHost(forwardedEvent, valueA, valueB, reinterpret_cast<void*>(static_cast<intptr_t>(time)));
  }

  int dispatch(int opcode, int index, int value, void* data, float opt) override {
    switch (opcode) {
      case legacy_probe::clock: return renderClock();
      case queuedTimes: return listQueued(static_cast<int32_t*>(data));
      case pinValue: return valueOf(index);
      case pinStatus: return hasPin(index) ? pin(index).status : -1;
      case runtimePins: return runtimePinCount();
      case startCountdown:
        // The count is stored before the routine is installed, so the first run starts from the
        // new value.
        countdownLeft = value;
        setProcessRoutine<&LegacyProbeModule::countDown>();
        return 0;
      case pinBuffer:
        if (!hasPin(index) || pin(index).value == nullptr) return 0;
        // An audio pin's value points to the member that holds the buffer pointer, hence the extra
        // dereference. The query is meant for audio pins alone.
        return static_cast<int>(reinterpret_cast<intptr_t>(*static_cast<float**>(pin(index).value)));
      // Adding 0.5 before the cut to int rounds to the nearest thousandth.
      case legacy_probe::sampleRate: return static_cast<int>(getSampleRate() * 1000.0f + 0.5f);
      case legacy_probe::blockSize: return getBlockSize();
      case refuseMemory: memoryRefused = value != 0; return 0;
      default: return ModuleBase::dispatch(opcode, index, value, data, opt);
    }
  }

  // The report comes before the check of the output, so a run shows in the trace even when it has
  // no buffer or no samples to write.
  void writeOnes(int startOffset, int sampleCount) {
    callHost(routineRan, startOffset, sampleCount,
             reinterpret_cast<void*>(static_cast<intptr_t>(renderClock())));
    if (!allBound(output)) return;
    for (int i = 0; i < sampleCount; ++i) output[startOffset + i] = 1.0f;
  }

  void countDown(int startOffset, int sampleCount) {
    writeOnes(startOffset, sampleCount);
    // The count lives in a member, so it goes on across the pieces of a split block.
    countDownToSleep(countdownLeft, sampleCount);
  }

 private:
  int listQueued(int32_t* times) {
    int count = 0;
    // The walk follows the list in its own order and stops at kMaxQueued, the size of the caller's
    // array.
    for (QueuedEvent* e = eventQueue; e != nullptr && count < kMaxQueued; e = e->next)
      times[count++] = e->event.time;
    return count;
  }

  int valueOf(int index) {
    // -1 stands for a missing pin or missing storage, but an Enum can hold -1 too, so the caller
    // must know which pin it asks for.
    if (!hasPin(index) || pin(index).value == nullptr) return -1;
    const void* at = pin(index).value;
    switch (pin(index).dataType) {
      case PinDataType::Enum: return *static_cast<const int16_t*>(at);
      case PinDataType::Bool: return *static_cast<const uint8_t*>(at);
      default: {
        int32_t word;
        std::memcpy(&word, at, sizeof word);
        return word;
      }
    }
  }

  float* input = nullptr;
  float* output = nullptr;
  float level = 0.0f;
  int16_t choice = 0;
  uint8_t toggle = 0;
  float skipped = 0.0f;
  int countdownLeft = 0;
};

}  // namespace

const ModuleEntry kModuleEntry = moduleEntry<LegacyProbeModule>(
    ModuleTexts{"Legacy Probe", "Legacy Probe ID", "Shows the legacy framework at work."});
