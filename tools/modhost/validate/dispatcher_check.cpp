// The dispatcher as a careless host would use it: creation with module indices and record kinds
// no module has (refused), creation without a host callback (a silent but working module), the
// sample rate and block size before, after, twice or never around open, and between every step a
// spread of opcodes the module does not know (answered 0, the host's memory left alone), the
// quiet opcodes of the format, and pin declarations out of range. After each order the module
// must still render finite output from finite input and close.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "checks.h"
#include "memory_probe.h"
#include "module_session.h"

namespace validate {
namespace {

// Answers 0 to every call: the callback handed to creations that must be refused.
int HOST_CDECL silentHost(ModuleRecord*, int, int, int, void*, float) { return 0; }

constexpr int kLegacyInterfaceVersion = 1000;  // the legacy answer to opcode 11
constexpr int kLargestBlock = 1024;            // the default block size, and the largest used here

// Opcodes no generation defines, fixed ones first (edges of every width and sign).
const int kUnknownOpcodes[] = {14,      15,      16,  20,  21,  22,   31,     32,     50,    64,
                               99,      100,     127, 128, 255, 256,  1000,   4096,   65535, 65536,
                               1 << 24, INT_MAX, -1,  -2,  -13, -100, -65536, INT_MIN};

bool knownOpcode(int opcode, bool legacy) {
  if (legacy) return opcode >= 0 && opcode <= 11;
  return opcode == 0 || opcode == 1 || opcode == 2 || opcode == 3 || opcode == 6 || opcode == 8 ||
         opcode == 12 || opcode == 13;
}

struct Probe {
  const CheckContext& context;
  CheckReport& report;
  std::mt19937 random;
  bool legacy;
  int generation;  // 0 for a legacy module or an unknown generation
  std::vector<int> unknown;
  long long opcodesSent = 0;
  std::set<int> misanswered;  // opcodes already reported, so that a fault shows once per opcode

  std::string where(const std::string& order, int opcode, long long call) const {
    return "order \"" + order + "\", opcode " + std::to_string(opcode) + ", " +
           whereText(context, -1, nullptr, -1, call);
  }

  // Sends one opcode with random index, value and opt; data is null or a zeroed scratch area
  // that must stay zero unless the opcode may write there.
  int send(host::ModuleInstance& instance, const std::string& order, int opcode, long long& call,
           bool mayWrite, bool withData) {
    unsigned char scratch[256] = {};
    std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
    const int answer =
        instance.dispatch(opcode, any(random) % 1000, any(random), withData ? scratch : nullptr,
                          std::uniform_real_distribution<float>(-1e6f, 1e6f)(random));
    ++call;
    ++opcodesSent;
    if (!mayWrite &&
        std::any_of(std::begin(scratch), std::end(scratch), [](unsigned char b) { return b != 0; }))
      report.fail("writes into the host's data for an opcode it must ignore", where(order, opcode, call));
    return answer;
  }

  // Opcodes the module must answer harmlessly at any point of its life.
  void spray(host::ModuleInstance& instance, const std::string& order, long long& call) {
    for (size_t i = 0; i < unknown.size(); ++i) {
      const int answer = send(instance, order, unknown[i], call, false, i % 2 == 0);
      if (answer != 0 && misanswered.insert(unknown[i]).second)
        report.fail("answers " + std::to_string(answer) + " to an opcode it does not know",
                    where(order, unknown[i], call));
    }
    // The format's quiet opcodes: modern modules answer 0 to all of them and do nothing; a legacy
    // module answers opcodes 4 and 5 as it likes, 10 with whether its event queue is empty and 11
    // with its interface version.
    const std::vector<int> quiet =
        legacy ? std::vector<int>{4, 5, 8, 10, 11} : std::vector<int>{4, 5, 7, 8, 9, 10, 11, 12};
    for (int opcode : quiet) {
      const bool legacyQuery = legacy && (opcode == 4 || opcode == 5);
      const int answer = send(instance, order, opcode, call, legacyQuery, opcode != 8 && opcode != 12);
      const bool fine = legacyQuery              ? (answer == 0 || answer == 1)
                        : legacy && opcode == 10 ? (answer == 0 || answer == 1)
                        : legacy && opcode == 11 ? answer == kLegacyInterfaceVersion
                                                 : answer == 0;
      if (!fine && misanswered.insert(opcode).second)
        report.fail("answers " + std::to_string(answer) + " to opcode " + std::to_string(opcode),
                    where(order, opcode, call));
    }
    pinPropertiesOutOfRange(instance, order, call);
    if (!legacy) processFunctionInfo(instance, order, call);
  }

  void pinPropertiesOutOfRange(host::ModuleInstance& instance, const std::string& order, long long& call) {
    const int count = static_cast<int>(instance.declarations().size());
    for (const int index : {-1, -2, -1000, INT_MIN, count, count + 1, count + 1000, INT_MAX}) {
      PinProperties p;
      std::memset(&p, 0, sizeof p);
      const int answer = instance.dispatch(ModuleOpcode::getPinProperties, index, 0, &p);
      ++call;
      ++opcodesSent;
      const std::string at =
          where(order, ModuleOpcode::getPinProperties, call) + ", pin index " + std::to_string(index);
      if (answer != 0) report.fail("declares a pin at an index past its declarations", at);
      PinProperties cleared;
      std::memset(&cleared, 0, sizeof cleared);
      if (std::memcmp(&p, &cleared, sizeof p) != 0)
        report.warn("writes a pin declaration for an index it refuses", at);
    }
  }

  // Opcode 13: generations 2210 and 2230 describe the current process routine; older ones answer 0.
  void processFunctionInfo(host::ModuleInstance& instance, const std::string& order, long long& call) {
    if (generation == 0) return;
    const int answer = instance.dispatch(ModuleOpcode::getProcessFunctionInfo);
    ++call;
    ++opcodesSent;
    const std::string at = where(order, ModuleOpcode::getProcessFunctionInfo, call);
    if (generation < Generation::G2210) {
      if (answer != 0)
        report.fail("answers " + std::to_string(answer) + " to opcode 13, which its generation does not have",
                    at);
      return;
    }
    ProcessFunctionInfo info;
    if (answer == 0 ||
        !readMemory(reinterpret_cast<const void*>(static_cast<intptr_t>(answer)), &info, sizeof info))
      return report.fail("answers opcode 13 without a readable process-function record", at);
    ProcessFunction current;
    if (info.kind != 1 || info.size != static_cast<int32_t>(sizeof(ProcessFunction)) || info.reserved != 0)
      report.fail("answers opcode 13 with kind " + std::to_string(info.kind) + ", size " +
                      std::to_string(info.size) + ", not 1 and 16",
                  at);
    else if (!readMemory(info.descriptor, &current, sizeof current))
      report.fail("answers opcode 13 with a descriptor that cannot be read", at);
    else if (current.entry != instance.record()->process)
      report.fail("answers opcode 13 with a descriptor whose routine is not the record's process entry", at);
  }
};

void fillInputs(host::ModuleInstance& instance, std::mt19937& random, int count) {
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  for (int j : audioInputs(instance))
    for (int i = 0; i < count; ++i) instance.pin(j).buffer[i] = noise(random);
}

// Renders blocks of count samples from noise; false, with a failure, at the first output that
// is not finite.
bool renderFinite(const CheckContext& context, CheckReport& report, host::ModuleInstance& instance,
                  std::mt19937& random, const std::string& order, int count, int blocks, long long& call) {
  for (int b = 0; b < blocks; ++b) {
    fillInputs(instance, random, count);
    for (int j : audioOutputs(instance))
      std::fill(instance.pin(j).buffer.begin(), instance.pin(j).buffer.end(), 0.0f);
    instance.process(0, count);
    instance.setSampleClock(instance.sampleClock() + count);
    ++call;
    for (int j : audioOutputs(instance))
      for (int i = 0; i < count; ++i)
        if (!std::isfinite(instance.pin(j).buffer[i])) {
          report.fail("renders " + std::to_string(instance.pin(j).buffer[i]) +
                          " from finite input after order \"" + order + "\"",
                      whereText(context, j, label(instance, j), i, call));
          return false;
        }
  }
  return true;
}

// One step of an order: a sample rate, a block size, open, or blocks rendered.
struct Step {
  enum Kind { Rate, Block, Open, Render } kind;
  double value;
};

struct Order {
  const char* name;
  std::vector<Step> steps;
};

const std::vector<Order>& orders() {
  using S = Step;
  static const std::vector<Order> table = {
      {"rate and block, then open", {{S::Rate, 44100}, {S::Block, 256}, {S::Open, 0}, {S::Render, 4}}},
      {"open without rate or block", {{S::Open, 0}, {S::Render, 2}}},
      {"rate and block only after open", {{S::Open, 0}, {S::Rate, 48000}, {S::Block, 128}, {S::Render, 4}}},
      {"rate and block twice before open",
       {{S::Rate, 96000}, {S::Block, 64}, {S::Rate, 22050}, {S::Block, 512}, {S::Open, 0}, {S::Render, 3}}},
      {"block before rate", {{S::Block, 32}, {S::Rate, 88200}, {S::Open, 0}, {S::Render, 8}}},
      {"rate and block before and after open",
       {{S::Rate, 44100},
        {S::Block, 256},
        {S::Open, 0},
        {S::Render, 2},
        {S::Rate, 96000},
        {S::Block, 64},
        {S::Render, 4}}},
  };
  return table;
}

void runOrder(Probe& probe, const host::ModuleLibrary& library, const Order& order, long long& blocks) {
  host::HostSettings settings;
  settings.logCalls = false;
  settings.bufferLength = kLargestBlock;
  std::unique_ptr<host::ModuleInstance> instance = host::ModuleInstance::create(library, settings);
  if (!instance)
    return probe.report.fail(std::string("refuses to be created for order \"") + order.name + "\"",
                             whereText(probe.context));
  long long call = 0;
  // Blocks never exceed what the module was told at open, nor any size it was told later.
  int blockAtOpen = kLargestBlock, smallestLater = kLargestBlock, told = kLargestBlock;
  bool opened = false;
  probe.spray(*instance, order.name, call);
  for (const Step& step : order.steps) {
    switch (step.kind) {
      case Step::Rate:
        instance->dispatch(ModuleOpcode::setSampleRate, 0, 0, nullptr, static_cast<float>(step.value));
        break;
      case Step::Block:
        told = static_cast<int>(step.value);
        instance->dispatch(ModuleOpcode::setBlockSize, 0, told);
        if (opened) smallestLater = std::min(smallestLater, told);
        break;
      case Step::Open:
        blockAtOpen = told;
        instance->setBlockSize(told);  // the host's buffers follow the size in effect
        instance->open();
        opened = true;
        for (int j : audioInputs(*instance)) instance->sendPinStatus(j, PinStatus::Streaming);
        for (int j : controls(*instance)) instance->sendPinStatus(j, PinStatus::Static);
        break;
      case Step::Render: {
        const int count = std::min(blockAtOpen, smallestLater);
        if (!renderFinite(probe.context, probe.report, *instance, probe.random, order.name, count,
                          static_cast<int>(step.value), call))
          return;
        blocks += static_cast<long long>(step.value);
        break;
      }
    }
    ++call;
    probe.spray(*instance, order.name, call);
  }
  const int closed = instance->close();
  if (closed != 1)
    probe.report.warn("close answers " + std::to_string(closed) + ", not 1",
                      probe.where(order.name, ModuleOpcode::close, call));
}

void checkRefusals(const CheckContext& context, CheckReport& report, const host::ModuleLibrary& library) {
  const MakeModuleFn make = library.makeModule();
  if (make == nullptr) {
    report.note("a legacy library: main takes no module index or record kind, so there is nothing to refuse");
    return;
  }
  const int cases[][2] = {{1, 1}, {2, 1}, {-1, 1}, {INT_MAX, 1}, {INT_MIN, 1},
                          {0, 0}, {0, 2}, {0, -1}, {0, INT_MAX}, {1, 2}};
  for (const auto& c : cases) {
    ModuleRecord* record = make(c[0], c[1], &silentHost, nullptr);
    if (record == nullptr) continue;
    report.fail("makeModule creates a module for module index " + std::to_string(c[0]) + ", record kind " +
                    std::to_string(c[1]),
                whereText(context));
    if (record->dispatcher != nullptr) record->dispatcher(record, ModuleOpcode::close, 0, 0, nullptr, 0.0f);
  }
  report.figure("creations refused", static_cast<double>(std::size(cases)));
}

// A module made without a host callback reaches no host, has no runtime pins and still renders
// through the members the host binds.
void checkWithoutCallback(const CheckContext& context, CheckReport& report,
                          const host::ModuleLibrary& library, std::mt19937& random) {
  host::HostSettings settings;
  settings.logCalls = false;
  settings.withCallback = false;
  std::unique_ptr<host::ModuleInstance> instance = host::ModuleInstance::create(library, settings);
  if (!instance) return report.warn("refuses to be created without a host callback", whereText(context));
  openAt(*instance, 44100.0f, 256);
  long long call = 0;
  if (!renderFinite(context, report, *instance, random, "without a host callback", 256, 4, call)) return;
  const int closed = instance->close();
  if (closed != 1)
    report.warn("close answers " + std::to_string(closed) + ", not 1, without a host callback",
                whereText(context));
}

}  // namespace

void checkDispatcher(const CheckContext& context, CheckReport& report) {
  std::unique_ptr<host::ModuleLibrary> library = loadModuleLibrary(context, report);
  if (!library) return;
  const bool legacy = library->makeModule() == nullptr;

  Probe probe{context, report, std::mt19937(context.seed), legacy, 0, {}, 0, {}};
  ModuleProperties properties;
  if (!legacy && host::readModuleProperties(*library, properties)) {
    const int g = properties.sdkVersion;
    probe.generation =
        g == Generation::G2080 || g == Generation::G2120 || g == Generation::G2210 || g == Generation::G2230
            ? g
            : 0;
  }
  probe.unknown.assign(std::begin(kUnknownOpcodes), std::end(kUnknownOpcodes));
  std::uniform_int_distribution<int> any(INT_MIN, INT_MAX);
  while (static_cast<long long>(probe.unknown.size()) <
         static_cast<long long>(std::size(kUnknownOpcodes)) + context.scaled(200)) {
    const int opcode = any(probe.random);
    if (!knownOpcode(opcode, legacy)) probe.unknown.push_back(opcode);
  }

  checkRefusals(context, report, *library);
  checkWithoutCallback(context, report, *library, probe.random);
  long long blocks = 0;
  for (const Order& order : orders()) runOrder(probe, *library, order, blocks);
  report.figure("orders rendered", static_cast<double>(orders().size()));
  report.figure("blocks rendered", static_cast<double>(blocks));
  report.figure("opcodes sent", static_cast<double>(probe.opcodesSent));
}

}  // namespace validate
