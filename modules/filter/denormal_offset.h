// The tiny offset that keeps the filter's histories off subnormal numbers, and the test that
// tells when adding it leaves a value as it is.
#pragma once

#include <cmath>

namespace denormal_offset {

constexpr double kOffset = 1e-25;

// Above this magnitude a float comes back unchanged from float(double(v) + kOffset).
//
// Why: let |v| lie in [2^e, 2^(e+1)). The exact sum v + kOffset is rounded twice, to double and
// then to float. Both roundings are monotonic and every value between v and its float
// neighbours is a double here, so the result is v whenever kOffset is less than half the
// distance from v to its nearer float neighbour on the side the offset moves towards, and the
// double rounding cannot reach that midpoint (the distance left to it is many double ulps).
// Towards +infinity that neighbour is 2^(e-23) away; towards zero it is 2^(e-23) away too,
// except at v = -2^e, where it is 2^(e-24). kOffset = 1e-25 lies between 2^-84 and 2^-83, so:
//   e >= -58: half the nearer distance is at least 2^(e-25) >= 2^-83 > kOffset, always v;
//   e  = -59: 2^-83 > kOffset for every v but v = -2^-59, where half the distance is 2^-84;
//   e <= -60: half the distance is at most 2^-84 < kOffset, so the offset moves v.
// Infinities pass unchanged; a NaN fails the comparison and takes the exact route.
constexpr float kUnchangedAbove = 0x1p-59f;

// float(double(v) + kOffset), the exact operation.
inline float added(float v) { return static_cast<float>(v + kOffset); }

// True when added(v) == v is certain by the argument above (false for NaN).
inline bool leavesUnchanged(float v) { return std::fabs(v) > kUnchangedAbove; }

}  // namespace denormal_offset
