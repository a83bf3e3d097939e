/*
 * Writes scripts as lines of text and reads them back, carrying floating-point values as bit
 * patterns rather than decimals. toText and parseDirective mirror each other: both switch on the
 * directive's kind, and a field added to one must be added to the other at the same place. On the
 * way in, parseScript takes the lines, Words splits each into typed words, and parseSignal reads
 * the tail of a signal line. The equality operators compare by bits too, and holdingStill derives
 * a reduced copy of a script.
 */
#include "module_script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace modscript {
namespace {

// memcpy reads the bits without breaking the aliasing rules. The zero padding matters, because
// bits32 accepts exactly eight characters: 1.0f becomes 3f800000 and 0.0f becomes 00000000.
std::string floatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(bits));
  return text;
}

std::string doubleBits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

// Both tables are indexed by enumerator value when writing and searched for it when reading, so
// their order must match SignalSpec::Kind and Directive::Kind: "ramp" is at 2, as is Ramp.
const char* const kSignalNames[] = {"const", "noise", "ramp", "steps"};
const char* const kDirectiveNames[] = {"session", "connect", "open",    "signal",  "fill",
                                       "value",   "status",  "process", "advance", "close"};

// Reads the words of one line; each read reports failure instead of throwing.
class Words {
 public:
  explicit Words(const std::string& line) : in_(line) {}
  bool word(std::string& out) { return static_cast<bool>(in_ >> out); }
  bool integer(int& out) {
    std::string w;
    if (!word(w)) return false;
    char* end = nullptr;
    // long has 32 bits on Windows, where strtol would clamp 3000000000 to the largest int and hide
    // the overflow; long long lets the range test refuse it. The test of end refuses words such as
    // "12x".
    const long long v = std::strtoll(w.c_str(), &end, 10);
    if (end == w.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
  }
  bool bits32(uint32_t& out) {
    std::string w;
    if (!word(w) || w.size() != 8) return false;
    char* end = nullptr;
    out = static_cast<uint32_t>(std::strtoul(w.c_str(), &end, 16));
    return *end == '\0';
  }
  bool floating(float& out) {
    uint32_t bits;
    if (!bits32(bits)) return false;
    std::memcpy(&out, &bits, sizeof out);
    return true;
  }
  // The type of the destination picks the overload, 8 digits for a float and 16 for a double, so
  // changing a field's type changes the text form.
  bool floating(double& out) {
    std::string w;
    if (!word(w) || w.size() != 16) return false;
    char* end = nullptr;
    const uint64_t bits = std::strtoull(w.c_str(), &end, 16);
    std::memcpy(&out, &bits, sizeof out);
    return *end == '\0';
  }
  bool atEnd() {
    std::string w;
    return !(in_ >> w);
  }

 private:
  std::istringstream in_;
};

bool parseSignal(Words& words, SignalSpec& s) {
  std::string kind;
  if (!words.word(kind)) return false;
  const auto* found = std::find(std::begin(kSignalNames), std::end(kSignalNames), kind);
  if (found == std::end(kSignalNames)) return false;
  s.kind = static_cast<SignalSpec::Kind>(found - std::begin(kSignalNames));
  if (!words.floating(s.a)) return false;
  // A constant has no further words; b and n keep their defaults.
  if (s.kind == SignalSpec::Const) return true;
  if (!words.floating(s.b)) return false;
  int n = 0;
  // A noise seed may be any 32-bit pattern and is written as a signed number, so 4294967295
  // travels as -1 and converts back. For ramps and steps n is a length in samples and must be at
  // least 1.
  if (!words.integer(n) || n < (s.kind == SignalSpec::Noise ? INT32_MIN : 1)) return false;
  s.n = static_cast<uint32_t>(n);
  return true;
}

bool parseDirective(const std::string& line, Directive& d) {
  Words words(line);
  std::string name;
  if (!words.word(name)) return false;
  const auto* found = std::find(std::begin(kDirectiveNames), std::end(kDirectiveNames), name);
  if (found == std::end(kDirectiveNames)) return false;
  // Starting from defaults leaves the fields this kind does not read at known values, which
  // operator== relies on since it compares them all.
  d = Directive();
  d.kind = static_cast<Directive::Kind>(found - std::begin(kDirectiveNames));
  bool ok = true;
  switch (d.kind) {
    case Directive::Session:
      ok = words.floating(d.rate) && words.integer(d.block) && words.integer(d.clock);
      break;
    case Directive::Connect: ok = words.integer(d.pin) && words.integer(d.status); break;
    case Directive::Signal: ok = words.integer(d.pin) && parseSignal(words, d.signal); break;
    case Directive::Value: ok = words.integer(d.pin) && words.floating(d.value); break;
    case Directive::Status: ok = words.integer(d.pin) && words.integer(d.status); break;
    case Directive::Process: ok = words.integer(d.offset) && words.integer(d.count); break;
    default: break;
  }
  // Leftover words make the line invalid, also for kinds without arguments such as "open".
  return ok && words.atEnd();
}

}  // namespace

std::string toText(const Script& script) {
  std::string out = "module-script 1\n";
  for (const Directive& d : script.directives) {
    std::string line = kDirectiveNames[d.kind];
    const std::string pin = " " + std::to_string(d.pin);
    switch (d.kind) {
      case Directive::Session:
        line += " " + floatBits(d.rate) + " " + std::to_string(d.block) + " " + std::to_string(d.clock);
        break;
      case Directive::Connect: line += pin + " " + std::to_string(d.status); break;
      case Directive::Signal:
        line += pin + " " + kSignalNames[d.signal.kind] + " " + floatBits(d.signal.a);
        if (d.signal.kind != SignalSpec::Const)
          line += " " + floatBits(d.signal.b) + " " + std::to_string(static_cast<int32_t>(d.signal.n));
        break;
      case Directive::Value: line += pin + " " + doubleBits(d.value); break;
      case Directive::Status: line += pin + " " + std::to_string(d.status); break;
      case Directive::Process: line += " " + std::to_string(d.offset) + " " + std::to_string(d.count); break;
      default: break;
    }
    out += line + "\n";
  }
  return out;
}

bool parseScript(const std::string& text, Script& script, std::string& error) {
  script.directives.clear();
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "module-script 1") {
    error = "line 1: not a module script (it starts with \"module-script 1\")";
    return false;
  }
  for (int number = 2; std::getline(in, line); ++number) {
    if (line.empty()) continue;
    Directive d;
    if (!parseDirective(line, d)) {
      error = "line " + std::to_string(number) + ": cannot read \"" + line + "\"";
      return false;
    }
    script.directives.push_back(d);
  }
  return true;
}

// Comparing bits makes a NaN equal to an identical NaN and tells 0.0 from -0.0, the reverse of ==
// on floats.
bool operator==(const SignalSpec& a, const SignalSpec& b) {
  return a.kind == b.kind && std::memcmp(&a.a, &b.a, sizeof a.a) == 0 &&
         std::memcmp(&a.b, &b.b, sizeof a.b) == 0 && a.n == b.n;
}

bool operator==(const Directive& a, const Directive& b) {
  return a.kind == b.kind && a.pin == b.pin && std::memcmp(&a.rate, &b.rate, sizeof a.rate) == 0 &&
         a.block == b.block && a.clock == b.clock && a.offset == b.offset && a.count == b.count &&
         a.status == b.status && std::memcmp(&a.value, &b.value, sizeof a.value) == 0 && a.signal == b.signal;
}

// A directive is dropped only if it is marked and its pin is listed; the rest keep their order,
// and an empty pin list gives a full copy.
Script holdingStill(const Script& script, const std::vector<int>& pins) {
  Script out;
  for (const Directive& d : script.directives)
    if (!d.change || std::find(pins.begin(), pins.end(), d.pin) == pins.end()) out.directives.push_back(d);
  return out;
}

}  // namespace modscript
