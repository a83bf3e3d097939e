// The two floating-point control words of an x86 thread: the x87 control word and the SSE
// MXCSR. A module that changes either and leaves it changed alters every float operation the
// host does afterwards (rounding, flushing of subnormals, exceptions), so the host sets and
// reads them around each call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace validate {

struct FpuWords {
  uint16_t x87Control = 0;
  uint32_t mxcsr = 0;
};

FpuWords readFpuWords();
void writeFpuWords(const FpuWords& words);

// MXCSR bits 0-5 are sticky exception flags that any float operation may raise; the rest is
// the mode a module must leave as it found it.
constexpr uint32_t kMxcsrModeMask = ~uint32_t{0x3F};
bool sameMode(const FpuWords& a, const FpuWords& b);

// A mode the host may be in when it calls a module.
struct HostFpuMode {
  std::string name;
  FpuWords words;
};

// Round to nearest and toward zero, each with flush-to-zero and denormals-are-zero off and
// on, built from the thread's own words (exception masks and x87 precision kept).
std::vector<HostFpuMode> hostFpuModes(const FpuWords& own);

// "MXCSR 0x1F80 -> 0x9F80 (flush-to-zero turned on)": what differs between two sets of words.
std::string fpuChangeText(const FpuWords& before, const FpuWords& after);

}  // namespace validate
