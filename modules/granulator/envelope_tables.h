// The six grain envelope shapes, precomputed once for the whole process and shared by every
// granulator instance.
#pragma once

// Types are numbered as in the "Envelope Type" list: 0 None, 1 Sine, 2 Gaussian,
// 3 quasi-Gaussian, 4 Rectified Sine, 5 Triangle, 6 Trapezoid. A table position runs from 0
// (grain start) to 1024 (grain end). Beside each float table lie its segments in double: for
// each index 0 to 1023, the entry widened and the double difference to the next entry, the very
// values the lookup's own conversions and subtraction give, so that a vector lookup loads them
// as they are.
//
// Contract: every instance that holds the tables calls acquire() once and release() once; the
// first acquire builds them, the last release frees them, and a later acquire builds them
// afresh. Callers must not acquire or release concurrently (the tables take no lock); reading
// them while held is safe from any thread.
class EnvelopeTables {
 public:
  static constexpr int kTypes = 6;
  static constexpr int kPositions = 1024;
  static constexpr int kLength = 1040;  // entries 1025 to 1039 are filled but never read

  // Counts one more user; the first user builds the tables. False when they could not be
  // allocated (the count is taken all the same, so release() stays balanced).
  static bool acquire();
  static void release();
  static int users() { return users_; }
  static bool available() { return storage_ != nullptr; }
  // The table of type 1 to 6, or null for any other type or while no tables exist.
  static const float* table(int type) {
    if (type < 1 || type > kTypes || storage_ == nullptr) return nullptr;
    return storage_->entries[type - 1];
  }
  // The segments of type 1 to 6, or null as for table(): segments(type)[2 * i] is
  // double(table(type)[i]) and segments(type)[2 * i + 1] is
  // double(table(type)[i + 1]) - double(table(type)[i]), for i from 0 to 1023.
  static const double* segments(int type) {
    if (type < 1 || type > kTypes || storage_ == nullptr) return nullptr;
    return storage_->segments[type - 1][0];
  }

  // Fills one table of a type from 1 to 6 with its kLength entries.
  static void build(int type, float* table);

  // The envelope of a type at table index 0 to 1023 and a fraction from 0 up to 1,
  // interpolated in double precision; 1.0 for type 0, any type outside 1 to 6, or no tables.
  static float value(int type, int index, float fraction) {
    return interpolate(table(type), index, fraction);
  }

  // The same for a table as table() returns it: 1.0 for none.
  static float interpolate(const float* t, int index, float fraction) {
    if (t == nullptr) return 1.0f;
    const double low = t[index];
    return static_cast<float>(low + (static_cast<double>(t[index + 1]) - low) * fraction);
  }

 private:
  // One allocation for both forms, so that they exist and go together.
  struct Storage {
    double segments[kTypes][kPositions][2];
    float entries[kTypes][kLength];
  };
  static Storage* storage_;
  static int users_;
};
