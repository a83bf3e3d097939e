// modhost render: renders audio through a chain of modules into a sound file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

constexpr double kDefaultNormalizeDb = -1.0;  // headroom for dither and for a lossy codec's overshoot

struct RenderOptions {
  std::vector<std::string> chain;  // LIB [PIN=VALUE ...] [: LIB [PIN=VALUE ...] ...]
  std::string output;
  std::string input;                 // empty: the chain's input is silence
  std::vector<std::string> outputs;  // the last module's outputs for the file; empty: its signal outputs
  double seconds = 0.0;
  bool secondsGiven = false;  // otherwise the input file's length, or kDefaultSeconds
  double tail = 0.0;
  int rate = 0;
  bool rateGiven = false;  // otherwise the input file's rate, or kDefaultRate
  int block = 1024;
  int bits = 32;
  bool quiet = false;
  bool tailAuto = false;  // the tail lasts until the chain is quiet, at most tailMax
  double tailMax = 60.0;
  uint32_t seed = 0;       // the second the modules' wall clock stands at
  bool seedGiven = false;  // otherwise one is picked and shown in the summary
  bool verbose = false;
  bool bitsGiven = false;  // otherwise a type that holds no float samples takes 24 bits
  std::string type;        // the output's file type; empty: from the output's extension
  double gainDb = 0.0;
  bool normalize = false;
  double normalizeDb = kDefaultNormalizeDb;
  bool noDither = false;
  bool padZero = false;  // a @FILE signal shorter than the render: 0 V after its end, not its last sample
};

constexpr double kDefaultSeconds = 5.0;
constexpr int kDefaultRate = 44100;
constexpr int kMaxBlock = 65536;
// How long an idle module's outputs must stand still before --tail auto counts it as quiet.
constexpr double kIdleSeconds = 0.1;

// Throws UsageError for bad input and Failure when the render fails; returns the exit code.
int render(const RenderOptions& options);

}  // namespace modhost
