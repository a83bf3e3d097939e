// Float-to-integer conversions that truncate toward zero, exactly as the SSE2 conversion
// instructions do: a value that is not a number or lies outside the 32-bit range gives INT_MIN.
// Written with the instructions themselves so that no such value is undefined behaviour.
#pragma once

#include <emmintrin.h>

inline int truncateToInt(double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); }
inline int truncateToInt(float x) { return _mm_cvttss_si32(_mm_set_ss(x)); }
