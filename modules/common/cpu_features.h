// Which vector instruction sets this processor and its operating system let a module use.
// SSE2 is the baseline every library is built for; wider paths are chosen from what the
// processor reports here, and give results identical to the SSE2 path.
#pragma once

#include <cpuid.h>

#include <atomic>
#include <cstdint>

namespace simd {

enum class Level : uint8_t { Sse2, Avx2 };

// The widest level both the processor and the operating system (which must save the 256-bit
// registers on a thread switch) support. Runs the cpuid instruction: call it at open, not per block.
inline Level detectLevel() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return Level::Sse2;
  const bool osSavesVectorState = (ecx & bit_OSXSAVE) != 0;
  const bool avx = (ecx & bit_AVX) != 0;
  if (!osSavesVectorState || !avx) return Level::Sse2;
  uint32_t xcr0Low = 0, xcr0High = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
  if ((xcr0Low & 0x6u) != 0x6u) return Level::Sse2;  // SSE and AVX register state both enabled
  if (__get_cpuid_max(0, nullptr) < 7) return Level::Sse2;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  return (ebx & bit_AVX2) != 0 ? Level::Avx2 : Level::Sse2;
}

// detectLevel(), worked out once per process: what the processor supports does not change
// while it runs. Cheap after the first call, and safe from any thread without a lock (threads
// that arrive first together each run the detection and get the same answer).
inline Level processLevel() {
  static std::atomic<int> known{-1};  // constant-initialised: no guard, no lock
  int level = known.load(std::memory_order_relaxed);
  if (level < 0) {
    level = static_cast<int>(detectLevel());
    known.store(level, std::memory_order_relaxed);
  }
  return static_cast<Level>(level);
}

}  // namespace simd
