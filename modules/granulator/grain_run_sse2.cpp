// The grain's samples four at a time with SSE2, in the baseline every library is built for.
#include "grain_run_lanes.h"

namespace {

struct Sse2Lanes {
  template <bool kPlain, bool kFromZero, class Advance>
  static double render(const GrainRun& run, const RingSnapshot& ring, Advance advance) {
    return grain_lanes::renderLanes<4, kPlain, kFromZero>(run, ring, advance);
  }
};

}  // namespace

double renderRunSse2(const GrainRun& run, const RingSnapshot& ring) {
  return grain_lanes::renderRun<Sse2Lanes>(run, ring);
}
