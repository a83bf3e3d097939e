// Vectors of W float lanes for the reverb network: W = 4 is one SSE2 register, W = 8 one AVX2
// register. They are written with the compiler's generic vector types rather than intrinsics, so
// that one template serves both widths: a width-8 routine inlined into a function marked
// target("avx2") is compiled to AVX2 instructions, and nothing here is ever compiled for AVX2
// on its own. Each lane operation is the same IEEE single-precision operation the scalar code
// does, so lanes give exactly the scalar results, save for which of two NaNs an operation returns
// (see keepFirstNaN). Vectors go to helpers by reference: a 32-byte vector passed by value would
// need a calling convention that only AVX2 code has.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace reverb_lanes {

#define REVERB_LANES_INLINE inline __attribute__((always_inline))

template <int W>
struct Lanes {
  typedef float Float __attribute__((vector_size(4 * W)));
  typedef int32_t Int __attribute__((vector_size(4 * W)));
  typedef uint32_t Bits __attribute__((vector_size(4 * W)));
  // The same vector in memory at any float's address.
  typedef float Unaligned __attribute__((vector_size(4 * W), aligned(4), may_alias));
};

template <int W>
using Float = typename Lanes<W>::Float;
using Quad = Float<4>;

template <int W>
REVERB_LANES_INLINE void load(Float<W>& v, const float* p) {
  v = *reinterpret_cast<const typename Lanes<W>::Unaligned*>(p);
}

template <int W>
REVERB_LANES_INLINE void store(float* p, const Float<W>& v) {
  *reinterpret_cast<typename Lanes<W>::Unaligned*>(p) = v;
}

// Loads the first count (0..W) lanes from p and zeros the rest, reading nothing beyond them.
template <int W>
REVERB_LANES_INLINE void loadFirst(Float<W>& v, const float* p, int count) {
  float lanes[W] = {};
  for (int j = 0; j < count; ++j) lanes[j] = p[j];
  load<W>(v, lanes);
}

// Every lane x, bit for bit.
template <int W>
REVERB_LANES_INLINE void broadcast(Float<W>& v, float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  v = (Float<W>)(typename Lanes<W>::Bits{} | bits);
}

// The feedback loops' read rule, flush, in every lane: zeros and subnormals of either sign
// become +0.0, so a decaying tail never drops into subnormal arithmetic; infinities and NaNs
// become +0.0 too, so a value that is not a finite number never circulates in the loops; every
// other value passes unchanged. Adding 1 to the exponent field (wrapping, in unsigned arithmetic)
// maps exponent 0 to 1 and exponent 255 to the sign bit, so a single signed comparison keeps
// exactly the exponents 1 to 254.
template <int W>
REVERB_LANES_INLINE void lanesKeptByFlush(typename Lanes<W>::Bits& kept, const Float<W>& v) {
  using Int = typename Lanes<W>::Int;
  using Bits = typename Lanes<W>::Bits;
  const Int raised = (Int)(((Bits)v & 0x7F800000u) + 0x00800000u);
  kept = (Bits)(raised > 0x00800000);
}

template <int W>
REVERB_LANES_INLINE void flushLoopLanes(Float<W>& v) {
  typename Lanes<W>::Bits kept;
  lanesKeptByFlush<W>(kept, v);
  v = (Float<W>)((typename Lanes<W>::Bits)v & kept);
}

// Adds to changed the bits flush would clear in v: changed stays all zero exactly while flush
// leaves every value it is shown unchanged, which it does for +0.0 and the normal numbers.
template <int W>
REVERB_LANES_INLINE void noteFlushChanges(typename Lanes<W>::Bits& changed, const Float<W>& v) {
  typename Lanes<W>::Bits kept;
  lanesKeptByFlush<W>(kept, v);
  changed |= (typename Lanes<W>::Bits)v & ~kept;
}

// Whether any bit of v is set.
template <int W>
REVERB_LANES_INLINE bool anyBitSet(const typename Lanes<W>::Bits& v);

template <>
REVERB_LANES_INLINE bool anyBitSet<4>(const Lanes<4>::Bits& v) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32((__m128i)v, _mm_setzero_si128())) != 0xFFFF;
}

template <>
REVERB_LANES_INLINE bool anyBitSet<8>(const Lanes<8>::Bits& v) {
  return anyBitSet<4>(__builtin_shufflevector(v, v, 0, 1, 2, 3) | __builtin_shufflevector(v, v, 4, 5, 6, 7));
}

// Whether any lane of a comparison's result (all ones or all zeros in each lane) is true.
template <int W>
REVERB_LANES_INLINE bool anyLaneTrue(const typename Lanes<W>::Int& mask);

template <>
REVERB_LANES_INLINE bool anyLaneTrue<4>(const Lanes<4>::Int& mask) {
  return _mm_movemask_ps((__m128)mask) != 0;
}

template <>
REVERB_LANES_INLINE bool anyLaneTrue<8>(const Lanes<8>::Int& mask) {
  return anyLaneTrue<4>(__builtin_shufflevector(mask, mask, 0, 1, 2, 3) |
                        __builtin_shufflevector(mask, mask, 4, 5, 6, 7));
}

// Copies count floats between ranges that do not overlap, W at a time.
template <int W>
REVERB_LANES_INLINE void copyFloats(float* to, const float* from, int count) {
  int i = 0;
  for (; i + W <= count; i += W) {
    Float<W> v;
    load<W>(v, from + i);
    store<W>(to + i, v);
  }
  for (; i < count; ++i) to[i] = from[i];
}

// Zeros every lane holding an infinity or a NaN.
template <int W>
REVERB_LANES_INLINE void zeroNonFinite(Float<W>& v) {
  using Bits = typename Lanes<W>::Bits;
  const Bits bits = (Bits)v;
  v = (Float<W>)(bits & (Bits)((bits & 0x7F800000u) != 0x7F800000u));
}

// When both operands of an addition or a multiplication are NaNs, the processor returns the
// first operand's NaN, made quiet; with one NaN it returns that one, and otherwise the result is
// the same whichever operand comes first. Which comes first in the instruction is the compiler's
// choice, so where two NaNs can meet, result (computed as first op second, in either order) is
// made first's NaN wherever first is a NaN.
template <int W>
REVERB_LANES_INLINE void keepFirstNaN(Float<W>& result, const Float<W>& first) {
  using Bits = typename Lanes<W>::Bits;
  const Bits isNaN = (Bits)(first != first);
  result = (Float<W>)((((Bits)first | 0x00400000u) & isNaN) | ((Bits)result & ~isNaN));
}

// A vector of W lanes seen as W / 4 quads, quad h being lanes 4h to 4h + 3. The combs work
// on blocks of four samples: lane 4h + j of vector k holds sample j of the comb in quad h, row k
// of that quad's 4 x 4 block.
template <int W>
REVERB_LANES_INLINE Quad quadOf(const Float<W>& v, int h);

template <>
REVERB_LANES_INLINE Quad quadOf<4>(const Float<4>& v, int) {
  return v;
}

template <>
REVERB_LANES_INLINE Quad quadOf<8>(const Float<8>& v, int h) {
  return h == 0 ? __builtin_shufflevector(v, v, 0, 1, 2, 3) : __builtin_shufflevector(v, v, 4, 5, 6, 7);
}

// The vector whose quad h is quads[h].
template <int W>
REVERB_LANES_INLINE void joinQuads(Float<W>& v, const Quad (&quads)[W / 4]);

template <>
REVERB_LANES_INLINE void joinQuads<4>(Float<4>& v, const Quad (&quads)[1]) {
  v = quads[0];
}

template <>
REVERB_LANES_INLINE void joinQuads<8>(Float<8>& v, const Quad (&quads)[2]) {
  v = __builtin_shufflevector(quads[0], quads[1], 0, 1, 2, 3, 4, 5, 6, 7);
}

// Loads quad h of v from quads[4 h] + offset.
template <int W>
REVERB_LANES_INLINE void loadQuads(Float<W>& v, float* const* quads, int offset);

template <>
REVERB_LANES_INLINE void loadQuads<4>(Float<4>& v, float* const* quads, int offset) {
  load<4>(v, quads[0] + offset);
}

template <>
REVERB_LANES_INLINE void loadQuads<8>(Float<8>& v, float* const* quads, int offset) {
  Quad halves[2];
  load<4>(halves[0], quads[0] + offset);
  load<4>(halves[1], quads[4] + offset);
  joinQuads<8>(v, halves);
}

// Stores quad h of v to quads[4 h] + offset.
template <int W>
REVERB_LANES_INLINE void storeQuads(float* const* quads, int offset, const Float<W>& v);

template <>
REVERB_LANES_INLINE void storeQuads<4>(float* const* quads, int offset, const Float<4>& v) {
  store<4>(quads[0] + offset, v);
}

template <>
REVERB_LANES_INLINE void storeQuads<8>(float* const* quads, int offset, const Float<8>& v) {
  store<4>(quads[0] + offset, quadOf<8>(v, 0));
  store<4>(quads[4] + offset, quadOf<8>(v, 1));
}

// Transposes the 4 x 4 block in each quad of the four vectors: afterwards lane 4h + j of v[k] is
// what lane 4h + k of v[j] was. Doing it twice restores the blocks.
template <int W>
REVERB_LANES_INLINE void transposeQuads(Float<W> (&v)[4]);

template <>
REVERB_LANES_INLINE void transposeQuads<4>(Float<4> (&v)[4]) {
  const Float<4> t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
  const Float<4> t1 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
  const Float<4> t2 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
  const Float<4> t3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
  v[0] = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  v[1] = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  v[2] = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  v[3] = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

template <>
REVERB_LANES_INLINE void transposeQuads<8>(Float<8> (&v)[4]) {
  const Float<8> t0 = __builtin_shufflevector(v[0], v[1], 0, 8, 1, 9, 4, 12, 5, 13);
  const Float<8> t1 = __builtin_shufflevector(v[0], v[1], 2, 10, 3, 11, 6, 14, 7, 15);
  const Float<8> t2 = __builtin_shufflevector(v[2], v[3], 0, 8, 1, 9, 4, 12, 5, 13);
  const Float<8> t3 = __builtin_shufflevector(v[2], v[3], 2, 10, 3, 11, 6, 14, 7, 15);
  v[0] = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
  v[1] = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
  v[2] = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
  v[3] = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
}

}  // namespace reverb_lanes
