/*
 * Samples six envelope curves into float tables and derives from them the double pairs used for
 * interpolation. acquire() allocates one shared block, has build() fill a type's entries through
 * shape(), and only then takes that type's segments from them. The user count decides when the
 * block is made and freed.
 */
#include "envelope_tables.h"

#include <cmath>
#include <new>

EnvelopeTables::Storage* EnvelopeTables::storage_ = nullptr;
int EnvelopeTables::users_ = 0;

namespace {

// Single-precision constants of the shapes, widened to double for the arithmetic.
constexpr double kStep = 0.0009765625;  // 1 / 1024
constexpr double kCentre = 512.0;
constexpr double kTwoPi = 6.283186f;
constexpr double kPi = 3.141593f;
constexpr double kThreeHalfPi = static_cast<float>(1.5 * 3.141593f);
constexpr double kFiveThirds = 5.0f / 3.0f;
constexpr double kTenThirds = 10.0f / 3.0f;
// The flanks of quasi-Gaussian and Trapezoid cover the first and last 30 % of the grain.
constexpr double kFlankEnd = static_cast<float>(1024.0 * 0.3f);
constexpr double kFlankStart = static_cast<float>(1024.0 - kFlankEnd);
// Gaussian width: sigma squared = 512 * 512 / 9, rounded to single precision.
constexpr double kSigmaSquared = static_cast<float>(512.0 * 512.0 * static_cast<double>(1.0f / 9.0f));

double gaussian(double z) {
  // The bracket is (z - 512) squared; at z = 0 it is about 9 sigma squared, so the curve starts
  // near exp(-4.5) = 0.011, not 0.
  return std::exp(((z * z - 2.0 * z * kCentre) + kCentre * kCentre) * (1.0 / kSigmaSquared) * -0.5);
}

double shape(int type, int i) {
  const double t = i * kStep;
  switch (type) {
    case 1: return (std::sin(kTwoPi * t + kThreeHalfPi) + 1.0) * 0.5;
    case 2: return gaussian(i);
    case 3:
      // The 5/3 squeezes half the bell into the flank: i = 307 gives z = 511.7, just short of the
      // peak.
      if (i <= kFlankEnd) return gaussian(i * kFiveThirds);
      if (i < kFlankStart) return 1.0;
      return gaussian((i - kFlankStart) * kFiveThirds + kCentre);
    case 4: return std::sin(kPi * t);
    case 5: return i < 512 ? 2.0 * t : 2.0 - 2.0 * t;
    case 6:
      if (i <= kFlankEnd) return t * kTenThirds;
      if (i < kFlankStart) return 1.0;
      return (1.0 - t) * kTenThirds;
    default: return 1.0;
  }
}

}  // namespace

void EnvelopeTables::build(int type, float* table) {
  for (int i = 0; i < kLength; ++i) table[i] = static_cast<float>(shape(type, i));
}

bool EnvelopeTables::acquire() {
  // After a failed allocation, further calls return false without retrying until release() brings
  // the count back to 0.
  if (users_++ == 0) {
    storage_ = new (std::nothrow) Storage;
    if (storage_ != nullptr) {
      for (int type = 0; type < kTypes; ++type) {
        const float* t = storage_->entries[type];
        build(type + 1, storage_->entries[type]);
        for (int i = 0; i < kPositions; ++i) {
          const double low = t[i];
          storage_->segments[type][i][0] = low;
          // At i = 1023 this reads entry 1024, so kLength must exceed kPositions.
          storage_->segments[type][i][1] = static_cast<double>(t[i + 1]) - low;
        }
      }
    }
  }
  return storage_ != nullptr;
}

void EnvelopeTables::release() {
  // Ignoring a surplus call keeps the count from going negative, which would stop the next
  // acquire() from building.
  if (users_ <= 0) return;
  if (--users_ == 0) {
    delete storage_;
    storage_ = nullptr;
  }
}
