// The bit patterns of floats and doubles: comparisons that must tell NaN payloads and the two
// zeros apart, and values built from chosen bits.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

template <class T>
using FloatBits = typename std::conditional<sizeof(T) == 8, uint64_t, uint32_t>::type;

template <class T>
inline FloatBits<T> bitsOf(T x) {
  static_assert(std::is_floating_point<T>::value && (sizeof(T) == 4 || sizeof(T) == 8),
                "bitsOf takes a float or a double");
  FloatBits<T> bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// fromBits(b) is a float; fromBits<double>(b) a double.
template <class T = float>
inline T fromBits(FloatBits<T> bits) {
  static_assert(std::is_floating_point<T>::value && (sizeof(T) == 4 || sizeof(T) == 8),
                "fromBits makes a float or a double");
  T x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}
