// A module that shows the framework's workings to the tests; built once per generation.
#include "framework/module_entry.h"
#include "probe_protocol.h"

namespace {

// Reports framework hooks to the host as callbacks and answers query opcodes, so that a test can
// watch the framework from outside. The constructor asks the host for a layout, and that one
// answer decides which pins getPinProperties declares. Queries arrive in dispatch, which passes
// opcodes it does not know on to ModuleBase. A query can also swap the process routine; the three
// routines defined here each write a constant of their own, so the output tells which of them ran.
// The pin variables and countdownLeft are shared by the declarations, the routines and the
// queries.
class ProbeModule : public ModuleBase {
 public:
  // The base takes the callback first, because callHost needs it in the body. Nothing writes
  // layout afterwards, so the pin set cannot change during the module's life. An answer of 0 means
  // sixPlain.
  ProbeModule(HostCallback callback, void* hostHandle) : ModuleBase(callback, hostHandle) {
    layout = callHost(probe::askLayout);
  }

  // The report goes out before the switch, so the host also sees requests for indices that are
  // then refused. False comes back for an index outside the layout, and for every index under
  // noPins or an unknown layout, which both end in default.
  bool getPinProperties(int index, PinProperties& p) override {
    callHost(probe::pinAsked, index);
    switch (layout) {
      case probe::sixPlain: return sixPlain(index, p);
      case probe::duplicateAudio: return fourPins(index, p, PinFlags::AutoDuplicate);
      case probe::noDuplicate: return fourPins(index, p, 0);
      case probe::duplicateSkipped:
        return fourPins(index, p, PinFlags::AutoDuplicate | PinFlags::SkipRuntime);
      case probe::skipMiddle: return threePins(index, p, PinFlags::SkipRuntime);
      case probe::skipKeepMiddle: return threePins(index, p, PinFlags::SkipRuntime | PinFlags::KeepRuntime);
      case probe::unboundTypes: return unboundTypes(index, p);
      default: return false;
    }
  }

  void onPinStatusChange(Pin& pin) override { callHost(probe::statusSeen, pin.index, pin.status); }
  void onResyncClock() override { callHost(probe::resynced); }
#if MODULE_GENERATION >= 2210
  void onResyncClockIndex(int index) override { callHost(probe::resyncedIndex, index); }
#endif
#if MODULE_GENERATION == 2080
  void onForwardRequest(int index, void* data) override { callHost(probe::forwardRequest, index, 0, data); }
#else
  void onForwardRequest(int value, int index, void* data) override {
    callHost(probe::forwardRequest, index, value, data);
  }
#endif
  // The callback has two integer slots and a pointer, and the two values take the integers. The
  // time therefore travels as the pointer's numeric value: convert it back, do not dereference it.
  void onForwardedEvent(int time, int valueA, int16_t valueB) override {
    callHost(probe::forwardedEvent, valueA, valueB, reinterpret_cast<void*>(time));
  }

  int dispatch(int opcode, int index, int value, void* data, float opt) override {
    switch (opcode) {
      case probe::describePin: return describe(index, static_cast<probe::PinSnapshot*>(data));
      case probe::runtimePinCount: return runtimePinCount();
      // The arguments arrive crossed: value carries the routine number and index carries word 1.
      case probe::installRoutine: install(value, index); return 0;
      // A pointer to member cannot be cast to an integer, so the static thunk supplies the address
      // and forwards to onMethodCall.
      case probe::methodEntry: return static_cast<int>(reinterpret_cast<intptr_t>(&methodThunk));
      case probe::sleepCountdown: return countdownLeft;
      case probe::setSleepCountdown: countdownLeft = value; return 0;
      // Scaling by 1000 lets a fractional rate pass through an int result: 44100 Hz answers
      // 44100000. Adding 0.5 before the truncating cast rounds to the nearest integer.
      case probe::sampleRate: return static_cast<int>(getSampleRate() * 1000.0f + 0.5f);
      case probe::blockSize: return getBlockSize();
      default: return ModuleBase::dispatch(opcode, index, value, data, opt);
    }
  }

  void onMethodCall() { callHost(probe::methodCalled); }

 private:
  // The member function a methodCall event names, called on the module with the platform's
  // member calling convention.
#if defined(_WIN32)
  static void __attribute__((thiscall)) methodThunk(ProbeModule* self) { self->onMethodCall(); }
#else
  static void HOST_CDECL methodThunk(ProbeModule* self) { self->onMethodCall(); }
#endif

  // The parameter defaults are nonzero while their members start at zero, so an applied default
  // can be told from an untouched member.
  bool sixPlain(int index, PinProperties& p) {
    switch (index) {
      case 0: declarePin(p, &input, PinDirection::Input, PinDataType::AudioBuffer, "In", "0"); return true;
      case 1: declarePin(p, &output, PinDirection::Output, PinDataType::AudioBuffer, "Out", "0"); return true;
      case 2: declarePin(p, &level, PinDirection::Parameter, PinDataType::Float, "Level", "2.5"); return true;
      case 3:
        declarePin(p, &choice, PinDirection::Parameter, PinDataType::Enum, "Choice", "1", "a,b,c");
        return true;
      case 4: declarePin(p, &toggle, PinDirection::Parameter, PinDataType::Bool, "Toggle", "1"); return true;
      case 5: declarePin(p, &word, PinDirection::Parameter, PinDataType::Word32, "Word", "7"); return true;
      default: return false;
    }
  }

  // Three layouts share this set and differ only in the flags of the last pin, which has no member
  // behind it.
  bool fourPins(int index, PinProperties& p, int lastFlags) {
    switch (index) {
      case 0: declarePin(p, &input, PinDirection::Input, PinDataType::AudioBuffer, "In", "0"); return true;
      case 1: declarePin(p, &output, PinDirection::Output, PinDataType::AudioBuffer, "Out", "0"); return true;
      case 2: declarePin(p, &level, PinDirection::Parameter, PinDataType::Float, "Level", "0"); return true;
      case 3:
        declarePin(p, nullptr, PinDirection::Input, PinDataType::AudioBuffer, "Extra", "0", nullptr,
                   lastFlags);
        return true;
      default: return false;
    }
  }

  // The flagged pin sits between the two audio pins. Without its runtime pin, Out is the second
  // runtime pin although it is declared at index 2, so a mix-up of the two numberings shows.
  bool threePins(int index, PinProperties& p, int middleFlags) {
    switch (index) {
      case 0: declarePin(p, &input, PinDirection::Input, PinDataType::AudioBuffer, "In", "0"); return true;
      case 1:
        declarePin(p, &level, PinDirection::Parameter, PinDataType::Float, "Level", "0", nullptr,
                   middleFlags);
        return true;
      case 2: declarePin(p, &output, PinDirection::Output, PinDataType::AudioBuffer, "Out", "0"); return true;
      default: return false;
    }
  }

  bool unboundTypes(int index, PinProperties& p) {
    static const int kTypes[] = {PinDataType::Enum,   PinDataType::Bool,        PinDataType::Float,
                                 PinDataType::Word32, PinDataType::AudioBuffer, 7};
    // Keeps the lookup inside kTypes at both ends; the 6 is the table's length and has to change
    // with it.
    if (index < 0 || index >= 6) return false;
    declarePin(p, nullptr, PinDirection::Input, kTypes[index], "Unbound", "0");
    return true;
  }

  int describe(int index, probe::PinSnapshot* snapshot) {
    // The pin is looked up only after hasPin has accepted the index. On 0 the snapshot is left
    // untouched.
    if (!hasPin(index) || snapshot == nullptr) return 0;
    Pin& p = pin(index);
    // Byte pointers make sizeof count bytes in the range test below. The range is half open: the
    // address of level lies inside, one just past the object does not.
    const char* self = reinterpret_cast<const char*>(this);
    const char* at = static_cast<const char*>(p.value);
    *snapshot = probe::PinSnapshot{p.value,
                                   p.module,
                                   p.index,
                                   p.status,
                                   p.dataType,
                                   p.storage.word,
                                   at >= self && at < self + sizeof *this ? 1 : 0};
    return 1;
  }

  // processEntry takes the routine as a template argument, so a number known only at run time
  // needs one case per routine. Unknown numbers install the empty routine, as emptyRoutine itself
  // does.
  void install(int routine, int word1) {
    switch (routine) {
      case probe::writeOnes: installEntry(processEntry<&ProbeModule::writeOnes>, word1); break;
      case probe::writeTwos: installEntry(processEntry<&ProbeModule::writeTwos>, word1); break;
      case probe::countdown: installEntry(processEntry<&ProbeModule::countDown>, word1); break;
      default: installEntry(processEntry<&ModuleBase::emptyRoutine>, word1); break;
    }
  }

  // The routine with word 1 of its descriptor set, so that the tests can tell two descriptors
  // of one routine apart.
  void installEntry(ProcessEntry entry, int word1) {
    setProcessFunction(ProcessFunction{entry, word1, 0, 0});
  }

  // Writes nothing when the output is unbound or count is zero or negative; start is an offset
  // into the block, not a clock.
  void fillOutput(int start, int count, float value) {
    if (!allBound(output)) return;
    for (int i = 0; i < count; ++i) output[start + i] = value;
  }
  void writeOnes(int start, int count) { fillOutput(start, count, 1.0f); }
  void writeTwos(int start, int count) { fillOutput(start, count, 2.0f); }
  // The output is filled before the countdown step, so the call that ends the countdown still
  // renders. An unbound output skips only the writing, and the count goes on.
  void countDown(int start, int count) {
    fillOutput(start, count, 3.0f);
    countDownToSleep(countdownLeft, count);
  }

  int layout = 0;
  float* input = nullptr;
  float* output = nullptr;
  float level = 0.0f;
  // The integer widths pair with the types declared in sixPlain: int16_t with Enum, uint8_t with
  // Bool, int32_t with Word32.
  int16_t choice = 0;
  uint8_t toggle = 0;
  int32_t word = 0;
  // Installing a routine does not reset this, so set it through setSleepCountdown before relying
  // on countDown.
  int countdownLeft = 0;
};

}  // namespace

const ModuleEntry kModuleEntry =
    moduleEntry<ProbeModule>(ModuleTexts{"Probe", "Probe", "Shows the framework at work."});
