// The levels of the samples written, channel by channel: the peak, and how many samples the
// file cannot hold. Integer samples hold [-1, 1 - one step]; beyond that they are clipped to
// full scale, and a NaN or an infinity has no integer at all, so both count as clipped. Float
// files keep every value as it is (above 0 dBFS too), so nothing in them is clipped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output_format.h"

namespace modhost {

class LevelMeter {
 public:
  LevelMeter(int channels, const OutputFormat& format);

  void measure(const float* interleaved, int frames);

  double peak(int channel) const { return peaks_[channel]; }  // largest finite |sample|
  int64_t clipped(int channel) const { return clipped_[channel]; }
  int64_t clippedTotal() const;

  // "channel 1 peak -0.42 dBFS 0 clipped, channel 2 ..."
  std::string summary() const;

 private:
  OutputFormat format_;
  std::vector<double> peaks_;
  std::vector<int64_t> clipped_;
};

// A level as text: "+1.30", "-12.04", "-inf" for silence.
std::string decibels(double level);

}  // namespace modhost
