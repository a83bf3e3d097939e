/*
 * Turns a seed into a list of directives that can be replayed call by call, and reads back from
 * such a list which controls it moved. Each session is written as start, open, connections, blocks
 * and close; a block is its signal directives, a fill, its control values and statuses, one or
 * more process calls and an advance. The change flag given to a directive when it is made is what
 * movedControls later collects.
 */
#include "determinism_script.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include "module_session.h"
#include "signal_pins.h"

namespace validate {
namespace {

using modscript::Directive;
using modscript::SignalSpec;
using Random = std::mt19937;

// One entry of each table is drawn per session, independently, so sessions may repeat a rate or a
// size. Adding or moving an entry can change what a given seed picks.
const float kSampleRates[] = {44100.0f, 48000.0f, 22050.0f, 96000.0f, 8000.0f, 32000.0f, 192000.0f};
const int kBlockSizes[] = {1, 7, 32, 64, 100, 128, 256, 441, 512, 1000, 1024, 2048};
constexpr int kSessions = 3;
constexpr int kMaxBlocksPerSession = 3000;

int uniformInt(Random& r, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); }
float uniform(Random& r, double lo, double hi) {
  return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(r));
}
bool chance(Random& r, double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(r) < p; }

// Missing text and text that does not start with a number both count as 0.
double defaultOf(const PinProperties& p) {
  return p.defaultText != nullptr ? std::strtod(p.defaultText, nullptr) : 0.0;
}

// The numbers a list pin stores: "a=3,b=5" gives 3 and 5, "x,y" gives 0 and 1.
std::vector<int> listValues(const char* listText) {
  std::vector<int> values;
  if (listText == nullptr || *listText == '\0') return values;
  const std::string text = listText;
  size_t start = 0;
  // The index counts entries, not stored numbers, so "a=3,b" gives 3 and 1. The test is <= so that
  // a trailing comma still yields its empty last entry: "a," gives 0 and 1.
  for (int index = 0; start <= text.size(); ++index) {
    const size_t end = std::min(text.find(',', start), text.size());
    const std::string entry = text.substr(start, end - start);
    const size_t equals = entry.find('=');
    values.push_back(equals == std::string::npos ? index : std::atoi(entry.c_str() + equals + 1));
    start = end + 1;
  }
  return values;
}

// The range of an audio control in the signal unit: from its list text "upper,lower,..." in
// volts when it gives one, else -10 to +10 volts.
void controlRange(const PinProperties& p, float& lo, float& hi) {
  // Set first, because each early return below leaves this range in place. "5,0" gives 0 to 0.5;
  // "5" alone, a number that is not finite, or a lower end not below the upper one keeps -1 to 1,
  // so the caller can draw from lo to hi without checking their order.
  lo = -1.0f;
  hi = 1.0f;
  if (p.listText == nullptr) return;
  char* end = nullptr;
  const double upper = std::strtod(p.listText, &end);
  if (end == p.listText || *end != ',') return;
  const char* next = end + 1;
  const double lower = std::strtod(next, &end);
  if (end == next || !std::isfinite(upper) || !std::isfinite(lower) || lower >= upper) return;
  lo = static_cast<float>(lower * 0.1);
  hi = static_cast<float>(upper * 0.1);
}

SignalSpec signalFor(Random& r) {
  SignalSpec s;
  // Of the 20 equal picks, 10 give noise, 4 steps, 3 a ramp, 2 a constant zero and 1 a constant of
  // random level.
  const int pick = uniformInt(r, 0, 19);
  if (pick < 10) {
    s.kind = SignalSpec::Noise;
    s.a = uniform(r, -0.2, 0.2);
    // The exponent is drawn evenly, so b runs from 0.01 to 1 with about half of the draws below
    // 0.1.
    s.b = static_cast<float>(std::pow(10.0, uniform(r, -2.0, 0.0)));
    s.n = static_cast<uint32_t>(r());
  } else if (pick < 14) {
    s.kind = SignalSpec::Steps;
    s.a = uniform(r, -1.0, 1.0);
    s.b = uniform(r, -1.0, 1.0);
    s.n = static_cast<uint32_t>(uniformInt(r, 1, 2000));
  } else if (pick < 17) {
    s.kind = SignalSpec::Ramp;
    s.a = uniform(r, -1.0, 1.0);
    s.b = uniform(r, -1.0, 1.0);
    s.n = static_cast<uint32_t>(uniformInt(r, 1, 20000));
  } else {
    s.kind = SignalSpec::Const;
    s.a = pick == 19 ? uniform(r, -1.0, 1.0) : 0.0f;
  }
  return s;
}

// A new value for a control that is not an audio input, of its data type; false for a type
// that takes none.
bool valueFor(Random& r, const PinProperties& p, double& value) {
  switch (p.dataType) {
    case PinDataType::Enum: {
      const std::vector<int> values = listValues(p.listText);
      value = values.empty()
                  ? uniformInt(r, 0, 3)
                  : values[static_cast<size_t>(uniformInt(r, 0, static_cast<int>(values.size()) - 1))];
      return true;
    }
    case PinDataType::Bool: value = uniformInt(r, 0, 1); return true;
    case PinDataType::Word32: value = uniformInt(r, 0, 16); return true;
    case PinDataType::Float: {
      const double d = defaultOf(p);
      // Half of the time a nonzero default is multiplied by 4 to a power from -1 to 1, which keeps
      // its sign: 8 gives 2 to 32. Otherwise, and for a zero default, which no factor could move,
      // the value comes from -10 to 10.
      value = d != 0.0 && chance(r, 0.5) ? d * std::pow(4.0, uniform(r, -1.0, 1.0)) : uniform(r, -10.0, 10.0);
      value = static_cast<float>(value);
      return true;
    }
    default: return false;
  }
}

Directive make(Directive::Kind kind, int pin = -1, bool change = false) {
  Directive d;
  d.kind = kind;
  d.pin = pin;
  d.change = change;
  return d;
}

Directive signalDirective(int pin, const SignalSpec& s, bool change) {
  Directive d = make(Directive::Signal, pin, change);
  d.signal = s;
  return d;
}

Directive statusDirective(int pin, int status, bool change) {
  Directive d = make(Directive::Status, pin, change);
  d.status = status;
  return d;
}

int statusOf(const SignalSpec& s) {
  return s.kind == SignalSpec::Const ? PinStatus::Static : PinStatus::Streaming;
}

}  // namespace

modscript::Script determinismScript(host::ModuleInstance& opened, uint32_t seed, long long samples) {
  // The draws that shape the script come from this one generator in statement order, so adding,
  // dropping or moving one changes what follows for the same seed.
  Random r(seed);
  const std::vector<int> signals = modhost::signalInputs(opened);
  std::vector<int> audioControls, valueControls;
  for (int j : audioInputs(opened))
    if (std::find(signals.begin(), signals.end(), j) == signals.end()) audioControls.push_back(j);
  for (int j : controls(opened)) {
    double unused;
    // A separate generator lets valueFor tell whether the type takes a value without using up
    // draws of r.
    Random probe;
    if (valueFor(probe, opened.pin(j).properties, unused)) valueControls.push_back(j);
  }

  modscript::Script script;
  std::vector<Directive>& out = script.directives;
  for (int session = 0; session < kSessions; ++session) {
    Directive start = make(Directive::Session);
    start.rate = kSampleRates[uniformInt(r, 0, static_cast<int>(std::size(kSampleRates)) - 1)];
    start.block = kBlockSizes[uniformInt(r, 0, static_cast<int>(std::size(kBlockSizes)) - 1)];
    // The longest session spans 3000 blocks of 2048, or 6,144,000 samples, so the highest start
    // plus that length stays below the 32-bit limit.
    start.clock = uniformInt(r, 0, 1 << 30);
    out.push_back(start);
    out.push_back(make(Directive::Open));
    for (int j : audioInputs(opened)) {
      Directive connect = make(Directive::Connect, j);
      // About one audio input in six gets status 0; it is still given signals and pin statuses
      // like the others.
      connect.status = chance(r, 1.0 / 6.0) ? 0 : 1;
      out.push_back(connect);
    }

    // The first block: signals on the signal inputs, each audio control at its default, and
    // every input's status.
    std::vector<Directive> statuses;
    for (int j : signals) {
      const SignalSpec s = signalFor(r);
      out.push_back(signalDirective(j, s, false));
      statuses.push_back(statusDirective(j, statusOf(s), false));
    }
    for (int j : audioControls) {
      SignalSpec s;
      // Volts become signal units as in controlRange: a default of 5 gives 0.5.
      s.a = static_cast<float>(defaultOf(opened.pin(j).properties) * 0.1);
      out.push_back(signalDirective(j, s, false));
      statuses.push_back(statusDirective(j, PinStatus::Static, false));
    }
    for (int j : valueControls) statuses.push_back(statusDirective(j, PinStatus::Static, false));

    // With 60000 samples a session gets 20000: a block size of 64 gives 312 blocks, 2048 gives 9,
    // and 1 is cut to 3000, so the script can be shorter than asked. The floor of 4 blocks can
    // make it longer.
    const long long perSession = std::max<long long>(1, samples / kSessions);
    const int blocks =
        static_cast<int>(std::clamp<long long>(perSession / start.block, 4, kMaxBlocksPerSession));
    // The cap of 0.5 takes over below 16 blocks, where fewer changes are to be expected.
    const double changes = std::min(0.5, 8.0 / blocks);  // about eight changes of each kind per session
    std::vector<Directive> values;
    for (int block = 0; block < blocks; ++block) {
      // Block 0 sends just what was gathered above, so a control spends at least one block at its
      // default before it moves.
      if (block > 0) {
        if (!signals.empty() && chance(r, changes)) {
          const int j = signals[static_cast<size_t>(uniformInt(r, 0, static_cast<int>(signals.size()) - 1))];
          const SignalSpec s = signalFor(r);
          // The change flag stays false for signal inputs, so movedControls does not count them.
          out.push_back(signalDirective(j, s, false));
          statuses.push_back(statusDirective(j, statusOf(s), false));
        }
        if (!audioControls.empty() && chance(r, changes)) {
          const int j = audioControls[static_cast<size_t>(
              uniformInt(r, 0, static_cast<int>(audioControls.size()) - 1))];
          float lo, hi;
          controlRange(opened.pin(j).properties, lo, hi);
          SignalSpec s;
          s.kind = chance(r, 0.5) ? SignalSpec::Const : SignalSpec::Ramp;
          s.a = uniform(r, lo, hi);
          s.b = uniform(r, lo, hi);
          s.n = static_cast<uint32_t>(uniformInt(r, 1, 20000));
          out.push_back(signalDirective(j, s, true));
          // A constant here is a move, so it is announced as Changed, not as the Static that
          // statusOf gives.
          statuses.push_back(statusDirective(
              j, s.kind == SignalSpec::Const ? PinStatus::Changed : PinStatus::Streaming, true));
        }
        if (!valueControls.empty() && chance(r, changes)) {
          const int j = valueControls[static_cast<size_t>(
              uniformInt(r, 0, static_cast<int>(valueControls.size()) - 1))];
          Directive value = make(Directive::Value, j, true);
          // The result needs no test, since valueControls holds only pins whose type valueFor
          // accepts. The draw may equal the old value; the pin still counts as moved.
          valueFor(r, opened.pin(j).properties, value.value);
          values.push_back(value);
          statuses.push_back(statusDirective(j, PinStatus::Changed, true));
        }
      }
      // Values and statuses were held back so that they follow the fill and precede the block's
      // first process call. Both lists are then emptied, or the next block would send them again.
      out.push_back(make(Directive::Fill));
      out.insert(out.end(), values.begin(), values.end());
      out.insert(out.end(), statuses.begin(), statuses.end());
      values.clear();
      statuses.clear();

      // One block in three gets 1 to 3 extra cuts, which may coincide with each other or with the
      // ends and so give calls of zero samples. Cuts 0, 0, 20, 64 make calls of 0, 20 and 44,
      // which still add up to the block.
      std::vector<int> cuts = {0, start.block};
      if (chance(r, 1.0 / 3.0))
        for (int k = uniformInt(r, 1, 3); k > 0; --k) cuts.push_back(uniformInt(r, 0, start.block));
      std::sort(cuts.begin(), cuts.end());
      for (size_t k = 0; k + 1 < cuts.size(); ++k) {
        Directive call = make(Directive::Process);
        call.offset = cuts[k];
        call.count = cuts[k + 1] - cuts[k];
        out.push_back(call);
      }
      out.push_back(make(Directive::Advance));
    }
    out.push_back(make(Directive::Close));
  }
  return script;
}

std::vector<int> movedControls(const modscript::Script& script) {
  // The set drops repeats and gives the pin order; directives that concern no pin carry no change
  // flag, so their -1 does not get in.
  std::set<int> pins;
  for (const Directive& d : script.directives)
    if (d.change) pins.insert(d.pin);
  return std::vector<int>(pins.begin(), pins.end());
}

}  // namespace validate
