// The grain's samples eight at a time with AVX2. Only the functions marked for AVX2 use it; the
// engine calls them only where simd::detectLevel() found it.
#include "grain_run_lanes.h"

#define GRAIN_AVX2 __attribute__((target("avx2")))

namespace {

struct Avx2Lanes {
  template <bool kPlain, bool kFromZero, class Advance>
  GRAIN_AVX2 static double render(const GrainRun& run, const RingSnapshot& ring, Advance advance) {
    return grain_lanes::renderLanes<8, kPlain, kFromZero>(run, ring, advance);
  }
};

}  // namespace

GRAIN_AVX2 double renderRunAvx2(const GrainRun& run, const RingSnapshot& ring) {
  return grain_lanes::renderRun<Avx2Lanes>(run, ring);
}
