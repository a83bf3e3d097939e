/*
 * Keeps, for every audio output, a count of how long its bits have stood still, carried over from
 * block to block. The list of outputs is made once in the constructor, so the chain must hold all
 * its modules by then. afterBlock() has to follow each rendered block, because a skipped one would
 * leave the counts wrong.
 */
#include "quiet_chain.h"

#include <algorithm>
#include <cstring>

namespace modhost {

namespace {
// Compares bits, not values: a NaN equals itself, while 0.0 and -0.0 differ.
uint32_t bitsOf(float sample) {
  uint32_t bits;
  std::memcpy(&bits, &sample, sizeof bits);
  return bits;
}
}  // namespace

QuietChain::QuietChain(Chain& chain, int64_t idleFrames)
    : chain_(chain), idleFrames_(std::max<int64_t>(idleFrames, 1)) {
  for (int k = 0; k < chain.size(); ++k) {
    host::ModuleInstance& instance = chain.module(k);
    for (int j = 0; j < instance.pinCount(); ++j) {
      const PinProperties& p = instance.pin(j).properties;
      if (p.direction == PinDirection::Output && p.dataType == PinDataType::AudioBuffer)
        outputs_.push_back(Output{k, j});
    }
  }
}

bool QuietChain::afterBlock() {
  const int block = chain_.blockSize();
  for (Output& o : outputs_) {
    const float* samples = chain_.module(o.stage).buffer(o.pin);
    const uint32_t last = bitsOf(samples[block - 1]);
    int same = 1;
    while (same < block && bitsOf(samples[block - 1 - same]) == last) ++same;
    // A whole block of the old value extends the count: at 1024 a block, five blocks make 5120.
    // Otherwise it restarts from the run at the block's end.
    o.still = same == block && o.bits == last ? o.still + block : same;
    o.bits = last;
  }
  for (int k = 0; k < chain_.size(); ++k)
    if (!chain_.module(k).sleeping() && !idle(k)) return false;
  return true;
}

bool QuietChain::idle(int stage) const {
  host::ModuleInstance& instance = chain_.module(stage);
  for (int j = 0; j < instance.pinCount(); ++j)
    if (instance.pin(j).properties.direction == PinDirection::Output) {
      const int reported = chain_.reportedStatus(stage, j);
      if (reported < 0 || reported == PinStatus::Streaming) return false;
    }
  for (const Output& o : outputs_)
    if (o.stage == stage && o.still < idleFrames_) return false;
  return true;
}

}  // namespace modhost
