// Numeric conversions every DSP core shares, each written once so that every core performs it
// with the same instructions on the same values.
#pragma once

#include <emmintrin.h>

#include <cmath>

// Float-to-integer conversions that truncate toward zero, exactly as the SSE2 conversion
// instructions do: a value that is not a number or lies outside the 32-bit range gives INT_MIN.
// Written with the instructions themselves so that no such value is undefined behaviour (the
// compiler folds a constant argument itself, saturating instead).
inline int truncateToInt(double x) { return _mm_cvttsd_si32(_mm_set_sd(x)); }
inline int truncateToInt(float x) { return _mm_cvttss_si32(_mm_set_ss(x)); }

// The frequency ratio of a pitch at 1 V per octave with 5 V at unity, 2^(volts - 5), in double
// precision; volts as a panel shows them (0 V gives 1/32, 10 V gives 32).
inline double ratioAtVolts(double volts) { return std::pow(2.0, volts - 5.0); }

// The same ratio for a pitch signal, whose 1.0 is 10 V: 2^(10 v - 5).
inline double voltsToRatio(double signal) { return ratioAtVolts(10.0 * signal); }
