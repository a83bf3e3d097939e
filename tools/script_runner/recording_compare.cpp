/*
 * Walks two recordings in step with one Reader each and fills in a Comparison. A difference in
 * behaviour, such as a status or a sleep count, ends the walk at once, while differing samples are
 * only counted and the walk goes on. The pin list of a session record is kept until the next
 * session, because it tells how many samples follow in a call record.
 */
#include "recording_compare.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace modscript {
namespace {

// The float's place on the ordered line: ..., -denorm_min -> -2, -0 -> -1, +0 -> 0, ...
int64_t orderedIndex(uint32_t bits) {
  // Held in 64 bits so that subtracting two indices, which can lie almost 2^32 apart, cannot
  // overflow.
  const int64_t magnitude = bits & 0x7FFFFFFFu;
  return (bits & 0x80000000u) ? -1 - magnitude : magnitude;
}

uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float floatOf(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Walks one recording word by word; reading past its end gives 0 and marks it short.
struct Reader {
  const std::vector<uint32_t>& words;
  size_t at = 0;
  bool past = false;
  uint32_t next() {
    if (at >= words.size()) {
      past = true;
      return 0;
    }
    return words[at++];
  }
  bool done() const { return at >= words.size(); }
};

// Reads a count and its triples. The raw words go to out, count included, for an exact comparison;
// the returned text serves only for the message.
std::string statusesText(Reader& r, std::vector<uint32_t>& out) {
  const uint32_t count = r.next();
  out.assign(1, count);
  std::string text;
  for (uint32_t i = 0; i < count && !r.past && i < 100000; ++i) {
    const uint32_t pin = r.next(), status = r.next(), clock = r.next();
    out.push_back(pin);
    out.push_back(status);
    out.push_back(clock);
    text += (text.empty() ? "" : ", ") + std::string("pin ") + std::to_string(pin) + " status " +
            std::to_string(status) + " at clock " + std::to_string(static_cast<int32_t>(clock));
  }
  return text.empty() ? "none" : text;
}

}  // namespace

uint64_t ulpDistance(float a, float b) {
  const uint32_t x = bitsOf(a), y = bitsOf(b);
  // Equal bits are settled before the NaN test, so two identical NaNs are 0 apart. The neighbours
  // 0x3F800000 and 0x3F800001 are 1 apart.
  if (x == y) return 0;
  if (std::isnan(a) || std::isnan(b)) return UINT64_MAX;
  const int64_t d = orderedIndex(x) - orderedIndex(y);
  return static_cast<uint64_t>(d < 0 ? -d : d);
}

Comparison compareRecordings(const Recording& a, const Recording& b) {
  Comparison c;
  Reader ra{a.words}, rb{b.words};
  std::vector<uint32_t> outputs;
  // The sample counts gathered so far stay in the result. The call is -1 when the difference
  // belongs to no process call.
  const auto differ = [&c](long long call, const std::string& what) {
    c.behaviour = what;
    c.behaviourCall = call;
    return c;
  };
  while (!ra.done() || !rb.done()) {
    if (ra.done() != rb.done()) return differ(-1, "one recording ends before the other");
    const uint32_t tag = ra.next();
    if (tag != rb.next()) return differ(-1, "the recordings do not line up");
    if (tag == kSessionTag) {
      const uint32_t n = ra.next();
      // The bound keeps a damaged count from sizing a huge vector.
      if (n != rb.next() || n > 100000) return differ(-1, "the sessions have different outputs");
      outputs.assign(n, 0);
      for (uint32_t& pin : outputs) {
        pin = ra.next();
        if (pin != rb.next()) return differ(-1, "the sessions have different outputs");
      }
    } else if (tag == kCallTag) {
      const long long call = ra.next();
      const uint32_t offset = ra.next(), count = ra.next();
      if (static_cast<uint32_t>(call) != rb.next() || offset != rb.next() || count != rb.next())
        return differ(call, "the recordings are of different scripts");
      const uint32_t calledA = ra.next(), calledB = rb.next();
      if (calledA != calledB)
        return differ(call, calledA ? "the module was asleep in the second run only"
                                    : "the module was asleep in the first run only");
      std::vector<uint32_t> sa, sb;
      const std::string ta = statusesText(ra, sa), tb = statusesText(rb, sb);
      if (sa != sb) return differ(call, "the statuses it reported differ: " + ta + " against " + tb);
      const uint32_t sleepA = ra.next(), sleepB = rb.next();
      if (sleepA != sleepB)
        return differ(call, "it asked to sleep " + std::to_string(sleepA) + " against " +
                                std::to_string(sleepB) + " times");
      // The record of a sleeping module ends here, with no samples to step over.
      if (!calledA) continue;
      // Samples come pin by pin, the whole span of one output before the next, in the order
      // runScript writes them.
      for (uint32_t pin : outputs) {
        for (uint32_t i = 0; i < count; ++i) {
          const uint32_t x = ra.next(), y = rb.next();
          if (ra.past || rb.past) return differ(call, "one recording ends before the other");
          ++c.samplesCompared;
          if (x == y) continue;
          ++c.samplesDiffering;
          // The distance between two numbers stays below 2^32, so UINT64_MAX can only mean a NaN.
          const uint64_t ulps = ulpDistance(floatOf(x), floatOf(y));
          if (ulps == UINT64_MAX)
            ++c.nanMismatches;
          else if (ulps > c.largestUlps)
            c.largestUlps = ulps;
          // First means first in recording order: if pin 3 differs at sample 40 and pin 4 at
          // sample 2 of the same call, pin 3 is reported.
          if (!c.anyDifference) {
            c.anyDifference = true;
            c.pin = static_cast<int>(pin);
            c.sample = offset + i;
            c.call = call;
            c.first = floatOf(x);
            c.second = floatOf(y);
          }
        }
      }
    } else if (tag == kEndTag) {
      std::vector<uint32_t> sa, sb;
      const std::string ta = statusesText(ra, sa), tb = statusesText(rb, sb);
      if (sa != sb) return differ(-1, "the statuses it reported at close differ: " + ta + " against " + tb);
    } else {
      return differ(-1, "a recording holds an unknown record");
    }
    // Missing words read as 0 and could match by chance, so running short is checked after the
    // record as well.
    if (ra.past || rb.past) return differ(-1, "one recording ends before the other");
  }
  return c;
}

}  // namespace modscript
