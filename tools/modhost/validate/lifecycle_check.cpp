// An instance's whole life, over and over: create, open, render a few blocks of noise, close.
// The heap must come back to where it was after every cycle, and each cycle must make the same
// number of allocations once the first few are past (a library may set up shared state once).
// Two unusual but valid orders are repeated the same way: opening twice before closing, and
// closing an instance that was never opened.
#include <string>
#include <vector>

#include "call_watch.h"
#include "checks.h"
#include "module_drive.h"
#include "module_session.h"

namespace validate {
namespace {

enum class Order { Normal, OpenTwice, CloseWithoutOpen };

const char* orderText(Order order) {
  switch (order) {
    case Order::Normal: return "create, open, render, close";
    case Order::OpenTwice: return "create, open, open again, render, close";
    case Order::CloseWithoutOpen: return "create, close without open";
  }
  return "";
}

constexpr int kWarmUpCycles = 5;
constexpr int kBlocksPerCycle = 4;
constexpr int kBlockSize = 64;

struct CycleFigures {
  uint32_t allocations = 0;
  uint32_t frees = 0;
  int32_t liveAfter = 0;  // live bytes after the cycle
  int32_t liveOpen = 0;   // live bytes added while the instance is open (module and host)
};

bool runCycle(const ModuleSession& session, Order order, std::mt19937& random, CycleFigures& figures) {
  host::HostSettings settings;
  settings.logCalls = false;
  const watch::HeapCounts before = watch::heapCounts();
  {
    std::unique_ptr<host::ModuleInstance> instance = createInstance(session, settings);
    if (!instance) return false;
    if (order != Order::CloseWithoutOpen) {
      openAt(*instance, 44100.0f, kBlockSize);
      if (order == Order::OpenTwice) instance->open();
      sendInputStatuses(*instance, PinStatus::Streaming);
      for (int b = 0; b < kBlocksPerCycle; ++b) {
        fillInputsWithNoise(*instance, random);
        instance->renderBlock();
      }
    }
    figures.liveOpen = watch::heapCounts().liveBytes - before.liveBytes;
    instance->close();
  }
  const watch::HeapCounts after = watch::heapCounts();
  figures.allocations = after.allocations - before.allocations;
  figures.frees = after.frees - before.frees;
  figures.liveAfter = after.liveBytes;
  return true;
}

// Runs the cycles of one order and reports what changed; false when the module refused.
bool checkOrder(const CheckContext& context, CheckReport& report, const ModuleSession& session, Order order,
                long long cycles, std::mt19937& random, CycleFigures& steady) {
  CycleFigures first, figures;
  int32_t liveAtStart = 0;
  for (long long cycle = 0; cycle < kWarmUpCycles + cycles; ++cycle) {
    if (!runCycle(session, order, random, figures)) {
      report.fail(std::string("refuses to be created again (") + orderText(order) + ")",
                  whereText(context) + ", cycle " + std::to_string(cycle));
      return false;
    }
    if (cycle == kWarmUpCycles - 1) liveAtStart = figures.liveAfter;
    if (cycle == kWarmUpCycles) first = figures;
    if (cycle > kWarmUpCycles && figures.allocations != first.allocations && report.passed())
      report.fail(std::string("allocations per cycle vary (") + orderText(order) + "): " +
                      std::to_string(first.allocations) + " in cycle " + std::to_string(kWarmUpCycles) +
                      ", " + std::to_string(figures.allocations) + " in cycle " + std::to_string(cycle),
                  whereText(context) + ", cycle " + std::to_string(cycle));
  }
  const int32_t growth = figures.liveAfter - liveAtStart;
  if (growth > 0)
    report.fail(std::string("the heap grows (") + orderText(order) + "): " + std::to_string(growth) +
                    " bytes over " + std::to_string(cycles) + " cycles, " +
                    std::to_string(first.allocations - first.frees) + " allocation(s) a cycle never freed",
                whereText(context) + ", cycles " + std::to_string(kWarmUpCycles) + " to " +
                    std::to_string(kWarmUpCycles + cycles - 1));
  steady = first;
  return true;
}

}  // namespace

void checkLifecycle(const CheckContext& context, CheckReport& report) {
  ModuleSession session;
  host::HostSettings settings;
  settings.logCalls = false;
  if (!createSession(context, report, session, settings)) return;
  session.instance->close();  // the session's own instance is never opened
  session.instance.reset();
  std::mt19937 random(context.seed);

  if (!watch::available()) {
    CycleFigures figures;
    for (Order order : {Order::Normal, Order::OpenTwice, Order::CloseWithoutOpen})
      for (long long cycle = 0; cycle < context.scaled(20); ++cycle)
        runCycle(session, order, random, figures);
    report.note(
        "this build of modhost does not watch the heap (a sanitizer build): cycles run, heap not measured");
    return;
  }

  const long long cycles = context.scaled(1000);
  CycleFigures normal, twice, unopened;
  if (!checkOrder(context, report, session, Order::Normal, cycles, random, normal)) return;
  if (!checkOrder(context, report, session, Order::OpenTwice, context.scaled(100), random, twice)) return;
  if (!checkOrder(context, report, session, Order::CloseWithoutOpen, context.scaled(100), random, unopened))
    return;
  report.figure("cycles", static_cast<double>(cycles));
  report.figure("allocations per cycle", normal.allocations);
  report.figure("bytes live while an instance is open (module and host)", normal.liveOpen, "bytes");
  report.figure("allocations per cycle, opened twice", twice.allocations);
  report.figure("allocations per cycle, closed without open", unopened.allocations);
}

}  // namespace validate
