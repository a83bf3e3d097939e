// The envelope shapes recomputed straight from their definitions, independently of the
// module's tables, for comparing against them.
#pragma once

#include <cmath>

namespace envelope_reference {

// Entry i (0 to 1039) of the table of a type from 1 to 6, in double precision.
inline double entry(int type, int i) {
  const double t = i / 1024.0;
  const double pi = static_cast<float>(3.141593);
  const double twoPi = static_cast<float>(6.283186);
  const double threeHalfPi = static_cast<float>(1.5 * pi);
  const double sigma2 = static_cast<float>(262144.0 * static_cast<double>(static_cast<float>(1.0 / 9.0)));
  const double a = static_cast<float>(1024.0 * static_cast<double>(0.3f));
  const double b = static_cast<float>(1024.0 - a);
  const double fiveThirds = static_cast<float>(5.0 / 3.0);
  const double tenThirds = static_cast<float>(10.0 / 3.0);
  auto bell = [&](double z) { return std::exp(-0.5 * (z - 512.0) * (z - 512.0) / sigma2); };
  switch (type) {
    case 1: return (std::sin(twoPi * t + threeHalfPi) + 1.0) / 2.0;
    case 2: return bell(i);
    case 3: return i <= a ? bell(i * fiveThirds) : i < b ? 1.0 : bell((i - b) * fiveThirds + 512.0);
    case 4: return std::sin(pi * t);
    case 5: return i < 512 ? 2.0 * t : 2.0 - 2.0 * t;
    case 6: return i <= a ? t * tenThirds : i < b ? 1.0 : (1.0 - t) * tenThirds;
    default: return 1.0;
  }
}

// The envelope of a type at a position, read the way a grain reads it: negative positions
// read 0, positions wrap at 1024, neighbouring entries interpolated.
inline double at(int type, double position) {
  if (type < 1 || type > 6) return 1.0;
  const double a = position > 0.0 ? std::fmod(position, 1024.0) : 0.0;
  const int m = static_cast<int>(a);
  const double low = static_cast<float>(entry(type, m));
  const double high = static_cast<float>(entry(type, m + 1));
  return low + (high - low) * (a - m);
}

}  // namespace envelope_reference
