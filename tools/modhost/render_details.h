// What `modhost render -v` adds after the summary: one line per module of the chain.
#pragma once

#include <string>

#include "chain.h"

namespace modhost {

// "  reverb#1: generation 2230, /path/reverb.so; 12 blocks rendered, 3 slept, 1 sleep request;
// asleep at the end", with the status each output last reported.
std::string moduleDetails(Chain& chain, int stage, const std::string& libraryPath);

}  // namespace modhost
