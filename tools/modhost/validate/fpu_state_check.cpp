// A module must leave the thread's floating-point mode as it found it: the host's own float
// code, and every other module it calls afterwards, runs in that mode. The check puts the host
// in each of several modes before every call into the module (loading, the descriptor,
// creation, every dispatcher opcode, open, events, process calls, close, unloading), reads the
// x87 control word and MXCSR after it, and puts its own mode back.
#include <algorithm>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "checks.h"
#include "fpu_control.h"
#include "input_signals.h"
#include "module_session.h"

namespace validate {
namespace {

constexpr size_t kMaxFailures = 20;  // a module that changes the mode on every call says so soon

class FpuWatch {
 public:
  FpuWatch(const CheckContext& context, CheckReport& report, const HostFpuMode& mode, const FpuWords& own)
      : context_(context), report_(report), mode_(mode), own_(own) {}

  // Runs one call into the module under the host mode and reports a change of either word.
  template <class Call>
  void call(const std::string& what, Call&& call, int pin = -1, const char* label = nullptr) {
    ++calls_;
    writeFpuWords(mode_.words);
    call();
    const FpuWords after = readFpuWords();
    writeFpuWords(own_);
    if (sameMode(after, mode_.words)) return;
    ++changes_;
    if (report_.failures.size() < kMaxFailures)
      report_.fail(what + " changed the floating-point mode under host mode \"" + mode_.name +
                       "\": " + fpuChangeText(mode_.words, after),
                   whereText(context_, pin, label, -1, calls_));
  }

  long long calls() const { return calls_; }
  long long changes() const { return changes_; }

 private:
  const CheckContext& context_;
  CheckReport& report_;
  const HostFpuMode& mode_;
  const FpuWords own_;
  long long calls_ = 0;
  long long changes_ = 0;
};

constexpr int kBlockSize = 256;
constexpr int kMaxBlocksTowardsSleep = 16;

// Every opcode of the dispatcher's table for the module's kind, with a zeroed buffer wherever
// an opcode may read or write through its data pointer. Opcode 0 (open) and 1 (close) have
// their own places in the sequence; a legacy module's opcode 7 queues an event, which the
// sequence sends as a real status event instead.
void callDispatcher(FpuWatch& watch, host::ModuleInstance& instance) {
  alignas(8) static unsigned char scratch[512];
  const int lastDeclaration = static_cast<int>(instance.declarations().size());
  for (int opcode = 2; opcode <= 13; ++opcode) {
    if (opcode == ModuleOpcode::queueEvent && instance.isLegacy()) continue;
    // Every declaration and the first index past them; the clock resync with and without an index.
    const int last = opcode == ModuleOpcode::getPinProperties ? lastDeclaration
                     : opcode == ModuleOpcode::resyncClock    ? 1
                                                              : 0;
    for (int index = 0; index <= last; ++index) {
      const int value = opcode == ModuleOpcode::setBlockSize ? kBlockSize : 0;
      const float opt = opcode == ModuleOpcode::setSampleRate ? 48000.0f : 0.0f;
      watch.call("dispatcher opcode " + std::to_string(opcode) + " (index " + std::to_string(index) + ")",
                 [&] {
                   std::fill(std::begin(scratch), std::end(scratch), 0);
                   instance.dispatch(opcode, index, value, scratch, opt);
                 });
    }
  }
}

void sendWatchedStatuses(FpuWatch& watch, host::ModuleInstance& instance, const std::vector<int>& pins,
                         int status) {
  for (int j : pins)
    watch.call(
        "status event " + std::to_string(status), [&] { instance.sendPinStatus(j, status); }, j,
        label(instance, j));
}

void renderBlocks(FpuWatch& watch, host::ModuleInstance& instance, int blocks, const char* what) {
  for (int b = 0; b < blocks; ++b)
    watch.call(std::string("process call (") + what + ")", [&] { instance.renderBlock(); });
}

void runUnderMode(FpuWatch& watch, const CheckContext& context, CheckReport& report, std::mt19937& random) {
  std::unique_ptr<host::ModuleLibrary> library;
  std::string error;
  watch.call("loading the library",
             [&] { library = host::ModuleLibrary::load(context.libraryPath, &error); });
  if (!library) return report.fail("does not load: " + error, whereText(context));
  ModuleProperties properties;
  watch.call("reading the descriptor", [&] { host::readModuleProperties(*library, properties); });
  host::HostSettings settings;
  settings.logCalls = false;
  std::unique_ptr<host::ModuleInstance> instance;
  watch.call("creating the module", [&] { instance = host::ModuleInstance::create(*library, settings); });
  if (!instance) return report.fail("refuses to be created", whereText(context));

  watch.call("dispatcher opcode 2 (sample rate)", [&] { instance->setSampleRate(48000.0f); });
  watch.call("dispatcher opcode 3 (block size)", [&] { instance->setBlockSize(kBlockSize); });
  watch.call("open", [&] { instance->open(); });
  callDispatcher(watch, *instance);

  std::vector<int> inputs = audioInputs(*instance);
  const std::vector<int> others = controls(*instance);
  std::vector<int> all = inputs;
  all.insert(all.end(), others.begin(), others.end());
  sendWatchedStatuses(watch, *instance, all, PinStatus::Static);
  fillInputsWithNoise(*instance, random);
  sendWatchedStatuses(watch, *instance, inputs, PinStatus::Streaming);
  watch.call("event of type 2", [&] {
    instance->sendEvent(EventRecord{instance->sampleClock(), EventType::forwardedEvent, 0, 0, 0});
  });
  renderBlocks(watch, *instance, 4, "noise");
  watch.call("process call (split block, first part)", [&] { instance->process(0, 100); });
  watch.call("process call (split block, second part)", [&] { instance->process(100, kBlockSize - 100); });
  watch.call("process call (no samples)", [&] { instance->process(0, 0); });
  fillInputsWithSubnormals(*instance, random);
  renderBlocks(watch, *instance, 2, "subnormal input");

  fillInputs(*instance, 0.0f);
  sendWatchedStatuses(watch, *instance, inputs, PinStatus::Static);
  renderBlocks(watch, *instance, kMaxBlocksTowardsSleep, "inputs static");
  fillInputs(*instance, 0.25f);
  sendWatchedStatuses(watch, *instance, inputs, PinStatus::Changed);
  renderBlocks(watch, *instance, kMaxBlocksTowardsSleep, "inputs changed");
  fillInputsWithNoise(*instance, random);
  sendWatchedStatuses(watch, *instance, inputs, PinStatus::Streaming);
  renderBlocks(watch, *instance, 2, "woken with noise");

  watch.call("close (dispatcher opcode 1)", [&] { instance->close(); });
  instance.reset();
  watch.call("unloading the library", [&] { library.reset(); });
}

}  // namespace

void checkFpuState(const CheckContext& context, CheckReport& report) {
  if (skipUnlessLoadable(context, report)) return;
  std::mt19937 random(context.seed);
  const FpuWords own = readFpuWords();
  const std::vector<HostFpuMode> modes = hostFpuModes(own);
  long long calls = 0, changes = 0;
  for (const HostFpuMode& mode : modes) {
    FpuWatch watch(context, report, mode, own);
    runUnderMode(watch, context, report, random);
    calls += watch.calls();
    changes += watch.changes();
  }
  writeFpuWords(own);
  report.figure("host modes", static_cast<double>(modes.size()));
  report.figure("calls checked", static_cast<double>(calls));
  report.figure("calls that changed the mode", static_cast<double>(changes));
}

}  // namespace validate
