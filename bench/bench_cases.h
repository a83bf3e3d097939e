// What the module benchmark times: each shipped module on one of its paths, fed the way a patch
// feeds it, beside the straightforward routine that does the same job on the same input buffers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "streamed_module.h"

namespace bench {

// Renders one block of the straightforward routine; made once per block size.
using ReferenceBlock = std::function<void()>;

struct BenchCase {
  const char* module;
  const char* path;  // the path through the module, as the table shows it
  std::vector<PinFeed> feeds;
  // A path on the way to sleep: the host keeps calling it instead of letting the module sleep,
  // and its output may stand still.
  bool quiet;
  // The straightforward routine for this case at a block size, reading the module's own input
  // buffers and writing its own outputs.
  std::function<ReferenceBlock(StreamedModule& module, int blockSize)> makeReference;
};

const std::vector<BenchCase>& benchCases();

}  // namespace bench
