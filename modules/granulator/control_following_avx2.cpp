// The control following for many samples at once with AVX2. Only the functions marked for AVX2
// use it; the engine calls them only where simd::detectLevel() found it.
#include "control_following.h"
#include "control_following_lanes.h"

#define FOLLOWING_AVX2 __attribute__((target("avx2")))

namespace control_following {

FOLLOWING_AVX2 void pitchRatiosAvx2(const float* x, int count, const double* table, double* ratio) {
  grain_lanes::pitchRatios<8>(x, count, table, ratio);
}

FOLLOWING_AVX2 void clockIncrementsAvx2(double numerator, const float* x, int count, float limit,
                                        float* increment) {
  grain_lanes::clockIncrements<8>(numerator, x, count, limit, increment);
}

}  // namespace control_following
