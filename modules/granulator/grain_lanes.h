// Vectors of W float lanes for the granulator's vector routines: W = 4 is one SSE2 register,
// W = 8 one AVX2 register. A group of W samples keeps its floats in one Float vector and its
// doubles in two Half vectors of W / 2 lanes each (the first and the second half of the group),
// so that both kinds fill a register. The routines are written once with the compiler's generic
// vector types and a few primitives below, which use SSE2 intrinsics (W = 4) or generic
// operations (W = 8) only: a width-8 routine inlined into a function marked target("avx2") is
// compiled to AVX2 instructions, and nothing here is ever compiled for AVX2 on its own. Every
// lane operation is the same IEEE operation the scalar code does, so both widths give the scalar
// results. Vectors go to helpers by reference: a 32-byte vector passed by value would need a
// calling convention that only AVX2 code has.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace grain_lanes {

#define GRAIN_LANES_INLINE inline __attribute__((always_inline))

template <int W>
struct Lanes {
  typedef float Float __attribute__((vector_size(4 * W)));
  typedef int32_t Int __attribute__((vector_size(4 * W)));
  typedef double Half __attribute__((vector_size(4 * W)));      // W / 2 doubles
  typedef int64_t HalfInt __attribute__((vector_size(4 * W)));  // a comparison of Halfs
  typedef float UnalignedFloat __attribute__((vector_size(4 * W), aligned(4), may_alias));
  typedef double UnalignedHalf __attribute__((vector_size(4 * W), aligned(8), may_alias));
};

template <int W>
using Float = typename Lanes<W>::Float;
template <int W>
using Int = typename Lanes<W>::Int;
template <int W>
using Half = typename Lanes<W>::Half;
template <int W>
using HalfInt = typename Lanes<W>::HalfInt;
// The whole numbers of one Half's lanes, in the first W / 2 of four integer lanes.
typedef int32_t Wholes __attribute__((vector_size(16)));

// Every lane x, bit for bit.
template <class V, class T>
GRAIN_LANES_INLINE void splat(V& v, T x) {
  T lanes[sizeof v / sizeof x];
  for (T& lane : lanes) lane = x;
  std::memcpy(&v, lanes, sizeof v);
}

// Lane j holds first + j.
template <int W>
GRAIN_LANES_INLINE void countFrom(Int<W>& v, int32_t first) {
  for (int j = 0; j < W; ++j) v[j] = first + j;
}

template <int W>
GRAIN_LANES_INLINE void load(Float<W>& v, const float* p) {
  v = *reinterpret_cast<const typename Lanes<W>::UnalignedFloat*>(p);
}

template <int W>
GRAIN_LANES_INLINE void load(Half<W>& v, const double* p) {
  v = *reinterpret_cast<const typename Lanes<W>::UnalignedHalf*>(p);
}

template <int W>
GRAIN_LANES_INLINE void store(float* p, const Float<W>& v) {
  *reinterpret_cast<typename Lanes<W>::UnalignedFloat*>(p) = v;
}

template <int W>
GRAIN_LANES_INLINE void store(double* p, const Half<W>& v) {
  *reinterpret_cast<typename Lanes<W>::UnalignedHalf*>(p) = v;
}

// The W / 2 values x[0], x[1], ... as the lanes of one vector.
template <int W>
GRAIN_LANES_INLINE void gather(Half<W>& v, const double* x) {
  if constexpr (W == 4)
    v = Half<W>{x[0], x[1]};
  else
    v = __builtin_shufflevector(__m128d{x[0], x[1]}, __m128d{x[2], x[3]}, 0, 1, 2, 3);
}

// Widening to double goes through vectors of eight floats or integers: GCC converts those into
// two AVX registers with one instruction each, where it would take four lanes in two pieces.
typedef float Quad __attribute__((vector_size(16)));
typedef float Octet __attribute__((vector_size(32)));
typedef double Doubles8 __attribute__((vector_size(64)));

GRAIN_LANES_INLINE void widenFirstFour(Half<8>& out, const Octet& v) {
  const Doubles8 d = __builtin_convertvector(v, Doubles8);
  out = __builtin_shufflevector(d, d, 0, 1, 2, 3);
}

// The two halves of v's lanes, widened to double.
template <int W>
GRAIN_LANES_INLINE void widen(Half<W> (&out)[2], const Float<W>& v);

template <>
GRAIN_LANES_INLINE void widen<4>(Half<4> (&out)[2], const Float<4>& v) {
  out[0] = _mm_cvtps_pd(v);
  out[1] = _mm_cvtps_pd(_mm_movehl_ps(v, v));
}

template <>
GRAIN_LANES_INLINE void widen<8>(Half<8> (&out)[2], const Float<8>& v) {
  const Doubles8 d = __builtin_convertvector(v, Doubles8);
  out[0] = __builtin_shufflevector(d, d, 0, 1, 2, 3);
  out[1] = __builtin_shufflevector(d, d, 4, 5, 6, 7);
}

// W / 2 floats from p, widened to double.
template <int W>
GRAIN_LANES_INLINE void loadWidened(Half<W>& out, const float* p);

template <>
GRAIN_LANES_INLINE void loadWidened<4>(Half<4>& out, const float* p) {
  out = _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(p))));
}

template <>
GRAIN_LANES_INLINE void loadWidened<8>(Half<8>& out, const float* p) {
  const Quad q = _mm_loadu_ps(p);
  widenFirstFour(out, __builtin_shufflevector(q, q, 0, 1, 2, 3, -1, -1, -1, -1));
}

// The two halves rounded to float, side by side.
template <int W>
GRAIN_LANES_INLINE void narrow(Float<W>& out, const Half<W>& first, const Half<W>& second);

template <>
GRAIN_LANES_INLINE void narrow<4>(Float<4>& out, const Half<4>& first, const Half<4>& second) {
  out = _mm_movelh_ps(_mm_cvtpd_ps(first), _mm_cvtpd_ps(second));
}

template <>
GRAIN_LANES_INLINE void narrow<8>(Float<8>& out, const Half<8>& first, const Half<8>& second) {
  const Quad a = __builtin_convertvector(first, Quad);
  const Quad b = __builtin_convertvector(second, Quad);
  out = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Each lane rounded to float and widened again, as a float variable holds it.
template <int W>
GRAIN_LANES_INLINE void roundToFloat(Half<W>& v);

template <>
GRAIN_LANES_INLINE void roundToFloat<4>(Half<4>& v) {
  v = _mm_cvtps_pd(_mm_cvtpd_ps(v));
}

template <>
GRAIN_LANES_INLINE void roundToFloat<8>(Half<8>& v) {
  const Quad q = __builtin_convertvector(v, Quad);
  widenFirstFour(v, __builtin_shufflevector(q, q, 0, 1, 2, 3, -1, -1, -1, -1));
}

// Each lane truncated toward zero as the SSE2 conversions do (INT_MIN outside the 32-bit range
// or for not a number), and those whole numbers as doubles again.
template <int W>
GRAIN_LANES_INLINE void truncate(Wholes& out, const Half<W>& v);

template <>
GRAIN_LANES_INLINE void truncate<4>(Wholes& out, const Half<4>& v) {
  out = (Wholes)_mm_cvttpd_epi32(v);
}

template <>
GRAIN_LANES_INLINE void truncate<8>(Wholes& out, const Half<8>& v) {
  out = __builtin_convertvector(v, Wholes);
}

template <int W>
GRAIN_LANES_INLINE void toDouble(Half<W>& out, const Wholes& v);

template <>
GRAIN_LANES_INLINE void toDouble<4>(Half<4>& out, const Wholes& v) {
  out = _mm_cvtepi32_pd((__m128i)v);
}

template <>
GRAIN_LANES_INLINE void toDouble<8>(Half<8>& out, const Wholes& v) {
  const Doubles8 d =
      __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3, -1, -1, -1, -1), Doubles8);
  out = __builtin_shufflevector(d, d, 0, 1, 2, 3);
}

// The whole numbers of a group's two halves, side by side.
template <int W>
GRAIN_LANES_INLINE void join(Int<W>& out, const Wholes& first, const Wholes& second);

template <>
GRAIN_LANES_INLINE void join<4>(Int<4>& out, const Wholes& first, const Wholes& second) {
  out = (Int<4>)_mm_unpacklo_epi64((__m128i)first, (__m128i)second);
}

template <>
GRAIN_LANES_INLINE void join<8>(Int<8>& out, const Wholes& first, const Wholes& second) {
  out = __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Float lanes truncated toward zero; lanes outside the 32-bit range give INT_MIN.
template <int W>
GRAIN_LANES_INLINE void truncate(Int<W>& out, const Float<W>& v) {
  out = __builtin_convertvector(v, Int<W>);
}

// Bit j set where lane j of a comparison's result (all ones or all zeros in each lane) is true.
template <int W>
GRAIN_LANES_INLINE int laneBits(const Int<W>& mask);

template <>
GRAIN_LANES_INLINE int laneBits<4>(const Int<4>& mask) {
  return _mm_movemask_ps((__m128)mask);
}

template <>
GRAIN_LANES_INLINE int laneBits<8>(const Int<8>& mask) {
  const Int<4> low = __builtin_shufflevector(mask, mask, 0, 1, 2, 3);
  const Int<4> high = __builtin_shufflevector(mask, mask, 4, 5, 6, 7);
  return laneBits<4>(low) | laneBits<4>(high) << 4;
}

// Whether any lane of a comparison's result is true.
template <int W>
GRAIN_LANES_INLINE bool anyLane(const Int<W>& mask);

template <>
GRAIN_LANES_INLINE bool anyLane<4>(const Int<4>& mask) {
  return laneBits<4>(mask) != 0;
}

template <>
GRAIN_LANES_INLINE bool anyLane<8>(const Int<8>& mask) {
  return laneBits<4>(__builtin_shufflevector(mask, mask, 0, 1, 2, 3) |
                     __builtin_shufflevector(mask, mask, 4, 5, 6, 7)) != 0;
}

// The same for the W / 2 lanes of a comparison of Halfs.
template <int W>
GRAIN_LANES_INLINE int laneBits(const HalfInt<W>& mask);

template <>
GRAIN_LANES_INLINE int laneBits<4>(const HalfInt<4>& mask) {
  return _mm_movemask_pd((__m128d)mask);
}

template <>
GRAIN_LANES_INLINE int laneBits<8>(const HalfInt<8>& mask) {
  const HalfInt<4> low = __builtin_shufflevector(mask, mask, 0, 1);
  const HalfInt<4> high = __builtin_shufflevector(mask, mask, 2, 3);
  return laneBits<4>(low) | laneBits<4>(high) << 2;
}

// A group's integer lanes written to memory and read back one by one, for addressing: cheaper
// than moving each lane out of the register, and the empty statement keeps the compiler from
// doing exactly that instead.
template <int W>
struct Indices {
  alignas(4 * W) int32_t at[W];
  GRAIN_LANES_INLINE explicit Indices(const Int<W>& v) {
    *reinterpret_cast<Int<W>*>(at) = v;
    __asm__("" : "+m"(at));
  }
};

// For the W / 2 indices i[0], i[1], ...: base[i[j]] as first[j] and base[i[j] + 1] as second[j].
template <int W>
GRAIN_LANES_INLINE void pairs(Half<W>& first, Half<W>& second, const double* base, const int32_t* i) {
  if constexpr (W == 4) {
    const __m128d x0 = _mm_loadu_pd(base + i[0]);
    const __m128d x1 = _mm_loadu_pd(base + i[1]);
    first = _mm_unpacklo_pd(x0, x1);
    second = _mm_unpackhi_pd(x0, x1);
  } else {
    // Joined straight from the loads, GCC inserts the upper pairs as they are.
    const __m128d x0 = _mm_loadu_pd(base + i[0]), x1 = _mm_loadu_pd(base + i[1]);
    const __m128d x2 = _mm_loadu_pd(base + i[2]), x3 = _mm_loadu_pd(base + i[3]);
    const Half<W> x02 = __builtin_shufflevector(x0, x2, 0, 1, 2, 3);
    const Half<W> x13 = __builtin_shufflevector(x1, x3, 0, 1, 2, 3);
    first = __builtin_shufflevector(x02, x13, 0, 4, 2, 6);
    second = __builtin_shufflevector(x02, x13, 1, 5, 3, 7);
  }
}

// For the four indices i[0] to i[3]: base[i[j]] as lane j of first and base[i[j] + 1] as lane j
// of second.
GRAIN_LANES_INLINE void quadPairs(Quad& first, Quad& second, const float* base, const int32_t* i) {
  auto twoPairs = [base](int32_t a, int32_t b) {  // base[a], base[a + 1], base[b], base[b + 1]
    const __m128d low = _mm_load_sd(reinterpret_cast<const double*>(base + a));
    return _mm_castpd_ps(_mm_loadh_pd(low, reinterpret_cast<const double*>(base + b)));
  };
  const __m128 x01 = twoPairs(i[0], i[1]);
  const __m128 x23 = twoPairs(i[2], i[3]);
  first = _mm_shuffle_ps(x01, x23, _MM_SHUFFLE(2, 0, 2, 0));
  second = _mm_shuffle_ps(x01, x23, _MM_SHUFFLE(3, 1, 3, 1));
}

// For the W indices i[0], i[1], ...: base[i[j]] and base[i[j] + 1], widened to double, as lane j
// of first and second (lanes 0 to W / 2 - 1 in the first Half, the rest in the second).
template <int W>
GRAIN_LANES_INLINE void widenedPairs(Half<W> (&first)[2], Half<W> (&second)[2], const float* base,
                                     const int32_t* i) {
  if constexpr (W == 4) {
    Quad a, b;
    quadPairs(a, b, base, i);
    widen<4>(first, a);
    widen<4>(second, b);
  } else {
    for (int h = 0; h < 2; ++h) {
      Quad a, b;
      quadPairs(a, b, base, i + 4 * h);
      widenFirstFour(first[h], __builtin_shufflevector(a, a, 0, 1, 2, 3, -1, -1, -1, -1));
      widenFirstFour(second[h], __builtin_shufflevector(b, b, 0, 1, 2, 3, -1, -1, -1, -1));
    }
  }
}

}  // namespace grain_lanes
