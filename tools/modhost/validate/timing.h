// Wall-clock timing for the checks that measure a module's cost: a monotonic clock and the
// median that makes a figure robust against the odd round a busy machine slows down.
#pragma once

#include <vector>

namespace validate {

double monotonicSeconds();
// The median of the values (the mean of the middle two for an even count); 0 for none.
double median(std::vector<double> values);

}  // namespace validate
