// The wall clock the loaded modules read. A module that seeds its randomness from time() (the
// granulator does, at open) renders differently every second; a render that wants to be
// repeatable stops the clock at a chosen second, the seed, before any module is opened. From
// then on time() answers that second to every caller in the process, modules and libraries
// alike; nothing else about the modules' calls changes.
#pragma once

#include <cstdint>

namespace modhost {

// time() answers `seconds` (as a 32-bit count, the width the modules' time_t has) from now on.
void stopWallClockAt(uint32_t seconds);
// A seed for a render that was given none: a different one each run.
uint32_t pickSeed();

}  // namespace modhost
