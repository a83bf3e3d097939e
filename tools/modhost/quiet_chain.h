// Decides when a chain has gone quiet, for a tail rendered until it has. A module is quiet when
// it sleeps (it asked to, and no status has woken it), or when it is idle: none of its outputs
// last reported Streaming (a pin that never reported counts as streaming) and every one of its
// audio outputs has held one bit pattern for at least the idle length. The chain is quiet when
// every module is quiet after the same block.
#pragma once

#include <cstdint>
#include <vector>

#include "chain.h"

namespace modhost {

class QuietChain {
 public:
  // idleFrames: how long an output must stand still, at least one sample.
  QuietChain(Chain& chain, int64_t idleFrames);
  // Looks at the block the chain has just rendered; true when every module is quiet.
  bool afterBlock();

 private:
  struct Output {
    int stage;
    int pin;
    uint32_t bits = 0;  // the last sample's bits
    int64_t still = 0;  // samples that have held those bits, up to the last one
  };
  bool idle(int stage) const;

  Chain& chain_;
  int64_t idleFrames_;
  std::vector<Output> outputs_;
};

}  // namespace modhost
