/*
 * Reads, sets and compares the calling thread's x87 and SSE control words, and puts a change into
 * words. hostFpuModes derives four complete settings from one reading, each fit to be passed to
 * writeFpuWords; sameMode and fpuChangeText then compare readings with the same mask, so the text
 * is empty exactly when the modes are equal.
 */
#include "fpu_control.h"

#include <cstdio>

namespace validate {
namespace {

constexpr uint32_t kMxcsrRounding = 0x6000;  // 00 nearest, 11 toward zero
constexpr uint32_t kMxcsrFlushToZero = 0x8000;
constexpr uint32_t kMxcsrDenormalsAreZero = 0x0040;
constexpr uint32_t kMxcsrMasks = 0x1F80;
constexpr uint16_t kX87Rounding = 0x0C00;  // 00 nearest, 11 toward zero
constexpr uint16_t kX87Precision = 0x0300;
constexpr uint16_t kX87Masks = 0x003F;

std::string hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

// Both registers encode rounding alike. The caller shifts the field down, and the mask drops the
// bits above it.
std::string roundingName(uint32_t field) {
  static const char* const kNames[] = {"to nearest", "down", "up", "toward zero"};
  return kNames[field & 3];
}

void addPart(std::string& out, const std::string& part) { out += (out.empty() ? "" : ", ") + part; }

}  // namespace

FpuWords readFpuWords() {
  FpuWords words;
  asm volatile("fnstcw %0" : "=m"(words.x87Control) : : "memory");
  asm volatile("stmxcsr %0" : "=m"(words.mxcsr) : : "memory");
  return words;
}

// Loads both words whole, so the sticky exception flags in MXCSR are replaced too.
void writeFpuWords(const FpuWords& words) {
  asm volatile("fldcw %0" : : "m"(words.x87Control) : "memory");
  asm volatile("ldmxcsr %0" : : "m"(words.mxcsr) : "memory");
}

bool sameMode(const FpuWords& a, const FpuWords& b) {
  // The x87 word is compared whole because its exception flags live in a separate status word.
  return a.x87Control == b.x87Control && (a.mxcsr & kMxcsrModeMask) == (b.mxcsr & kMxcsrModeMask);
}

std::vector<HostFpuMode> hostFpuModes(const FpuWords& own) {
  FpuWords nearest = own;
  nearest.x87Control = static_cast<uint16_t>(own.x87Control & ~kX87Rounding);
  // Also clears the sticky flags. From 0x1FA5 this gives 0x1F80; the modes built on it become
  // 0x7F80 toward zero, 0x9FC0 flushing and 0xFFC0 with both.
  nearest.mxcsr = own.mxcsr & kMxcsrModeMask & ~(kMxcsrRounding | kMxcsrFlushToZero | kMxcsrDenormalsAreZero);
  FpuWords towardZero = nearest;
  towardZero.x87Control = static_cast<uint16_t>(towardZero.x87Control | kX87Rounding);
  towardZero.mxcsr |= kMxcsrRounding;
  FpuWords nearestFlushing = nearest;
  nearestFlushing.mxcsr |= kMxcsrFlushToZero | kMxcsrDenormalsAreZero;
  FpuWords towardZeroFlushing = towardZero;
  towardZeroFlushing.mxcsr |= kMxcsrFlushToZero | kMxcsrDenormalsAreZero;
  return {
      {"round to nearest", nearest},
      {"round toward zero", towardZero},
      {"round to nearest, flush-to-zero and denormals-are-zero on", nearestFlushing},
      {"round toward zero, flush-to-zero and denormals-are-zero on", towardZeroFlushing},
  };
}

std::string fpuChangeText(const FpuWords& before, const FpuWords& after) {
  std::string out;
  // Masked for comparing only; the text prints the full words, so sticky flags can show in it.
  const uint32_t mxcsrBefore = before.mxcsr & kMxcsrModeMask, mxcsrAfter = after.mxcsr & kMxcsrModeMask;
  if (mxcsrBefore != mxcsrAfter) {
    std::string why;
    const uint32_t changed = mxcsrBefore ^ mxcsrAfter;
    const auto onOff = [&](uint32_t bit) { return (mxcsrAfter & bit) ? "on" : "off"; };
    if (changed & kMxcsrFlushToZero)
      addPart(why, std::string("flush-to-zero turned ") + onOff(kMxcsrFlushToZero));
    if (changed & kMxcsrDenormalsAreZero)
      addPart(why, std::string("denormals-are-zero turned ") + onOff(kMxcsrDenormalsAreZero));
    // 0x7F80 >> 13 is 3, "toward zero".
    if (changed & kMxcsrRounding) addPart(why, "rounding " + roundingName(mxcsrAfter >> 13));
    if (changed & kMxcsrMasks) addPart(why, "exception masks changed");
    // The reason is empty when only bits outside the named groups changed; the two values still
    // show the difference.
    addPart(out, "MXCSR " + hex(before.mxcsr, 4) + " -> " + hex(after.mxcsr, 4) +
                     (why.empty() ? "" : " (" + why + ")"));
  }
  if (before.x87Control != after.x87Control) {
    std::string why;
    const uint16_t changed = before.x87Control ^ after.x87Control;
    // The x87 field sits at bits 10 and 11: 0x0F7F >> 10 is 3.
    if (changed & kX87Rounding) addPart(why, "rounding " + roundingName(after.x87Control >> 10));
    if (changed & kX87Precision) addPart(why, "precision changed");
    if (changed & kX87Masks) addPart(why, "exception masks changed");
    addPart(out, "x87 control word " + hex(before.x87Control, 4) + " -> " + hex(after.x87Control, 4) +
                     (why.empty() ? "" : " (" + why + ")"));
  }
  return out;
}

}  // namespace validate
