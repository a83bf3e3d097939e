// time() defined by the executable and exported to the modules it loads (see
// interposed_symbols.list), so that their calls reach it instead of the C library's. Until the
// clock is stopped it reads the real clock.
#include "wall_clock.h"

#include <time.h>

#include <atomic>
#include <random>

namespace {
std::atomic<bool> stopped{false};
std::atomic<uint32_t> stoppedAt{0};
}  // namespace

extern "C" time_t time(time_t* out) noexcept {
  time_t now;
  if (stopped.load(std::memory_order_acquire)) {
    // The seed's bits: a module that converts time() back to a 32-bit unsigned count gets the
    // seed itself.
    now = static_cast<time_t>(static_cast<int32_t>(stoppedAt.load(std::memory_order_relaxed)));
  } else {
    timespec real = {};
    clock_gettime(CLOCK_REALTIME, &real);
    now = real.tv_sec;
  }
  if (out != nullptr) *out = now;
  return now;
}

namespace modhost {

void stopWallClockAt(uint32_t seconds) {
  stoppedAt.store(seconds, std::memory_order_relaxed);
  stopped.store(true, std::memory_order_release);
}

uint32_t pickSeed() {
  std::random_device device;
  return static_cast<uint32_t>(device());
}

}  // namespace modhost
