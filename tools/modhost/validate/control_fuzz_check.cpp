// Every setting and list pin driven through its values while noise streams in: each value a
// list stores, its bounds and values across the whole 16-bit range, switches, number settings
// at ordinary values and at huge, tiny, negative and non-finite ones; each pin alone, all of
// them changed every block, and changed between the calls a block is split into. No crash, no
// write outside a buffer, and finite output whenever every control holds a finite value of sane
// size: a list value out of its range counts as such (a module clamps it). Non-finite output
// after a huge finite number is a warning, after a non-finite number a note.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "checks.h"
#include "crash_site.h"
#include "guarded_buffers.h"
#include "module_session.h"
#include "pin_signals.h"

namespace validate {
namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 128;
constexpr size_t kMostFailures = 12;

// How much a value may ask of a module: ordinary values must give finite output; a huge or
// non-finite number may overflow the module's arithmetic.
enum class Kind { Ordinary, Huge, NonFinite };

struct Value {
  double value;
  Kind kind;
};

std::vector<Value> valuesFor(const PinProperties& p, std::mt19937& random) {
  std::vector<Value> values;
  switch (p.dataType) {
    case PinDataType::Enum: {
      std::vector<int> entries = listValues(p.listText);
      for (int v : entries) values.push_back({static_cast<double>(v), Kind::Ordinary});
      if (entries.empty()) entries.push_back(0);
      const int low = *std::min_element(entries.begin(), entries.end());
      const int high = *std::max_element(entries.begin(), entries.end());
      std::vector<int> outside = {low - 1,  high + 1,     -1,       0,           1,
                                  SHRT_MIN, SHRT_MIN + 1, SHRT_MAX, SHRT_MAX - 1};
      std::uniform_int_distribution<int> any(SHRT_MIN, SHRT_MAX);
      for (int k = 0; k < 6; ++k) outside.push_back(any(random));
      for (int v : outside) {
        if (v < SHRT_MIN || v > SHRT_MAX || std::find(entries.begin(), entries.end(), v) != entries.end())
          continue;
        values.push_back({static_cast<double>(v), Kind::Ordinary});
      }
      break;
    }
    case PinDataType::Bool: values = {{0.0, Kind::Ordinary}, {1.0, Kind::Ordinary}}; break;
    case PinDataType::Word32:
      for (double v : {0.0, 1.0, defaultValue(p)}) values.push_back({v, Kind::Ordinary});
      for (double v : {-1.0, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)})
        values.push_back({v, Kind::Ordinary});
      break;
    case PinDataType::Float:
      for (double v : {defaultValue(p), 0.0, 0.5, -0.5, 1.0, -1.0, 5.0, -5.0, 10.0, -10.0})
        values.push_back({v, Kind::Ordinary});
      for (double v : {1e6, -1e6, 1e30, -1e30, static_cast<double>(FLT_MAX), -static_cast<double>(FLT_MAX),
                       1e-40, -1e-40})
        values.push_back({v, Kind::Huge});
      for (double v : {static_cast<double>(std::numeric_limits<float>::quiet_NaN()),
                       static_cast<double>(std::numeric_limits<float>::infinity()),
                       -static_cast<double>(std::numeric_limits<float>::infinity())})
        values.push_back({v, Kind::NonFinite});
      break;
    default: break;
  }
  return values;
}

std::string numberText(double v) { return valueText(static_cast<float>(v)); }

class ControlFuzz {
 public:
  ControlFuzz(const CheckContext& context, CheckReport& report, ModuleSession& session)
      : context_(context), report_(report), session_(session), random_(context.seed) {}

  void run() {
    {
      std::unique_ptr<host::ModuleInstance> shape = openInstance();
      if (!shape) return;
      for (int j : controls(*shape)) {
        std::vector<Value> values = valuesFor(shape->pin(j).properties, random_);
        if (!values.empty()) pins_.push_back({j, std::move(values)});
      }
    }
    if (pins_.empty()) {
      report_.note("no settings or list pins: nothing to fuzz");
      return;
    }
    eachPinAlone();
    changedEveryBlock(false);
    changedEveryBlock(true);
    for (const auto& [what, count] : notes_)
      report_.note(what + " (" + std::to_string(count) + " sample(s))");
    report_.figure("controls fuzzed", static_cast<double>(pins_.size()));
    report_.figure("control changes", static_cast<double>(changes_));
    report_.figure("process calls", static_cast<double>(calls_));
  }

 private:
  struct FuzzedPin {
    int pin;
    std::vector<Value> values;
  };

  std::unique_ptr<host::ModuleInstance> openInstance() {
    host::HostSettings settings;
    settings.logCalls = false;
    settings.guardSamples = kGuardSamples;
    std::unique_ptr<host::ModuleInstance> m = createInstance(session_, settings);
    if (!m) {
      report_.fail("refuses to be created", whereText(context_));
      return nullptr;
    }
    openAt(*m, kRate, kBlock);
    fillGuards(*m);
    fillInputsWithRangeNoise(*m, random_);
    sendStartStatuses(*m);
    return m;
  }

  // The controls' values on one instance, and the least sane of them since it was opened: the
  // state a huge or non-finite value left behind may stay in the module.
  struct Held {
    std::map<int, Value> now;
    Kind worst = Kind::Ordinary;
  };

  void change(host::ModuleInstance& m, Held& held, int pin, const Value& v) {
    crashSite("setting " + pinText(pin, label(m, pin)) + " to " + numberText(v.value));
    setControl(m, pin, v.value);
    held.now[pin] = v;
    held.worst = std::max(held.worst, v.kind);
    ++changes_;
  }

  std::string heldText(host::ModuleInstance& m, const Held& held) const {
    std::string text;
    for (const auto& [pin, v] : held.now)
      text += (text.empty() ? "" : ", ") + pinText(pin, label(m, pin)) + " at " + numberText(v.value);
    return text.empty() ? "controls at their defaults" : text;
  }

  // Renders the block as the given calls; false once a fault was found.
  bool render(host::ModuleInstance& m, Held& held, const std::vector<CallSpan>& spans,
              const std::vector<std::pair<int, Value>>& changesBetween = {}) {
    for (size_t k = 0; k < spans.size(); ++k) {
      if (k > 0 && k - 1 < changesBetween.size())
        change(m, held, changesBetween[k - 1].first, changesBetween[k - 1].second);
      const CallSpan span = spans[k];
      for (int j : audioOutputs(m)) std::fill_n(m.buffer(j) + span.start, span.count, 0.0f);
      const long long call = calls_++;
      crashSite("call " + std::to_string(call) + " (start " + std::to_string(span.start) + ", " +
                std::to_string(span.count) + " samples) with " + heldText(m, held));
      m.process(span.start, span.count);
      if (const std::optional<GuardBreach> breach = findGuardBreach(m)) {
        report_.fail(breachText(*breach, m) + " with " + heldText(m, held),
                     whereText(context_, breach->pin, label(m, breach->pin), -1, call));
        return false;
      }
      for (int j : audioOutputs(m)) {
        const float* out = m.buffer(j) + span.start;
        const int bad = firstNonFinite(out, span.count);
        if (bad < 0) continue;
        const std::string what = "output " + valueText(out[bad]) + " with " + heldText(m, held);
        if (held.worst == Kind::Ordinary) {
          report_.fail(what + " (finite controls, noise in)",
                       whereText(context_, j, label(m, j), span.start + bad, call));
          return false;
        }
        if (held.worst == Kind::Huge)
          report_.warn(what + ", a huge or tiny finite number",
                       whereText(context_, j, label(m, j), span.start + bad, call));
        else
          notes_[pinText(j, label(m, j)) + " not finite after a non-finite number setting"] +=
              countNonFinite(out, span.count);
      }
    }
    m.setSampleClock(m.sampleClock() + m.blockSize());
    fillInputsWithRangeNoise(m, random_);
    return true;
  }

  bool renderWhole(host::ModuleInstance& m, Held& held, int blocks) {
    for (int b = 0; b < blocks; ++b)
      if (!render(m, held, {{0, m.blockSize()}})) return false;
    return true;
  }

  // Each pin through all of its values with the others at their defaults: the values it
  // offers and ordinary ones on one instance, each huge or non-finite number on an instance of
  // its own, so that what one leaves behind does not count against the next.
  void eachPinAlone() {
    for (const FuzzedPin& f : pins_) {
      std::unique_ptr<host::ModuleInstance> m = openInstance();
      if (!m) return;
      Held held;
      for (const Value& v : f.values) {
        if (report_.failures.size() >= kMostFailures) return;
        if (v.kind != Kind::Ordinary) continue;
        change(*m, held, f.pin, v);
        if (!renderWhole(*m, held, 3)) break;
      }
      for (const Value& v : f.values) {
        if (v.kind == Kind::Ordinary) continue;
        std::unique_ptr<host::ModuleInstance> alone = openInstance();
        if (!alone) return;
        Held lone;
        renderWhole(*alone, lone, 1);
        change(*alone, lone, f.pin, v);
        renderWhole(*alone, lone, 3);
      }
    }
  }

  // Every pin changed every block, and single pins changed between the calls a block is split
  // into; with ordinary values only, or with any value.
  void changedEveryBlock(bool anyValue) {
    std::unique_ptr<host::ModuleInstance> m = openInstance();
    if (!m) return;
    Held held;
    const auto pick = [&](const FuzzedPin& f) {
      std::vector<const Value*> allowed;
      for (const Value& v : f.values)
        if (anyValue || v.kind == Kind::Ordinary) allowed.push_back(&v);
      return *allowed[std::uniform_int_distribution<size_t>(0, allowed.size() - 1)(random_)];
    };
    const long long blocks = context_.scaled(150);
    for (long long b = 0; b < blocks; ++b) {
      if (report_.failures.size() >= kMostFailures) return;
      if (b % 2 == 0) {
        for (const FuzzedPin& f : pins_) change(*m, held, f.pin, pick(f));
        if (!render(*m, held, {{0, kBlock}})) return;
        continue;
      }
      const std::vector<CallSpan> spans = splitBlock(kBlock, 5, random_);
      std::vector<std::pair<int, Value>> between;
      for (size_t k = 1; k < spans.size(); ++k) {
        const FuzzedPin& f = pins_[std::uniform_int_distribution<size_t>(0, pins_.size() - 1)(random_)];
        between.push_back({f.pin, pick(f)});
      }
      if (!render(*m, held, spans, between)) return;
    }
  }

  const CheckContext& context_;
  CheckReport& report_;
  ModuleSession& session_;
  std::mt19937 random_;
  std::vector<FuzzedPin> pins_;
  std::map<std::string, long long> notes_;
  long long changes_ = 0;
  long long calls_ = 0;
};

}  // namespace

void checkControlFuzz(const CheckContext& context, CheckReport& report) {
  runWithCrashSites<ControlFuzz>("control-fuzz", context, report);
}

}  // namespace validate
