// Runs a module script through the host side, the way the host drives a module, and records what
// the module gives back: every output sample of every process call's span, the statuses it
// reports and the sleep it asks for. Two recordings of one script are equal exactly when the
// module behaved the same.
//
// Recording layout (32-bit words): per session "S", the output count and the output pins; per
// process directive "C", the call number, offset, count, whether the module was called (it may
// be asleep), the statuses reported since the last record as (pin, status, clock), the sleep
// requests since then, and, when called, each output's samples of the span; per close "E", the
// statuses reported since the last call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/module_library.h"
#include "module_script.h"

namespace modscript {

enum Tag : uint32_t { kSessionTag = 0x53u, kCallTag = 0x43u, kEndTag = 0x45u };

struct Recording {
  std::vector<uint32_t> words;
  std::string error;  // not empty when the script could not be run to its end
  long long calls = 0;
  long long samples = 0;  // output samples recorded
};

// The floating-point control state each session starts from: the MXCSR and the x87 control word.
struct FpuState {
  uint32_t mxcsr = 0;
  uint16_t x87 = 0;
};
FpuState currentFpuState();

// Runs every session of the script on a fresh instance of the library's module. Each session
// starts from the given floating-point state, so that one left behind by an earlier run or by
// the module itself does not carry over.
Recording runScript(const host::ModuleLibrary& library, const Script& script, const FpuState& start);

// Writes and reads a recording as a file of little-endian words.
bool writeRecording(const std::string& path, const Recording& recording);
bool readRecording(const std::string& path, Recording& recording, std::string& error);

}  // namespace modscript
