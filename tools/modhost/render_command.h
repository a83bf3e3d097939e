// modhost render: renders audio through a chain of modules into a WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modhost {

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
};

constexpr double kDefaultSeconds = 5.0;
constexpr int kDefaultRate = 44100;
constexpr int kMaxBlock = 65536;
// How long an idle module's outputs must stand still before --tail auto counts it as quiet.
constexpr double kIdleSeconds = 0.1;

// Throws UsageError for bad input and Failure when the render fails; returns the exit code.
int render(const RenderOptions& options);

}  // namespace modhost
