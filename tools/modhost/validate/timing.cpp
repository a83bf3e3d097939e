/*
 * Reads a steady clock as seconds and finds a median by partly ordering its own copy of the
 * values.
 */
#include "timing.h"

#include <algorithm>
#include <chrono>

namespace validate {

double monotonicSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  const size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + middle, values.end());
  const double upper = values[middle];
  if (values.size() % 2 != 0) return upper;
  // nth_element leaves the smaller values unsorted in front, so their maximum is the lower middle:
  // {4,1,3,2} gives (2+3)/2 = 2.5.
  return (*std::max_element(values.begin(), values.begin() + middle) + upper) / 2.0;
}

}  // namespace validate
