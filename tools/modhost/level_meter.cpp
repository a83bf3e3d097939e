/*
 * Keeps a running peak and clip count for each channel over successive interleaved blocks, and
 * turns them into text.
 */
#include "level_meter.h"

#include <cmath>
#include <cstdio>

namespace modhost {

LevelMeter::LevelMeter(int channels, const OutputFormat& format)
    : format_(format),
      peaks_(static_cast<size_t>(channels), 0.0),
      clipped_(static_cast<size_t>(channels), 0) {}

void LevelMeter::measure(const float* interleaved, int frames) {
  const size_t channels = peaks_.size();
  const double scale = format_.fullScale();
  for (int i = 0; i < frames; ++i)
    for (size_t c = 0; c < channels; ++c) {
      const double sample = interleaved[static_cast<size_t>(i) * channels + c];
      // A NaN or an infinity would spoil the peak for good, so only finite samples count.
      if (std::isfinite(sample)) peaks_[c] = std::max(peaks_[c], std::fabs(sample));
      if (!format_.integer) continue;
      const double step = std::nearbyint(sample * scale);
      // With a full scale of 32768, -1.0 fits, but 1.0 rounds to 32768, one above the highest
      // step, and counts. The negated test also catches NaN, which fails both comparisons.
      if (!(step >= -scale && step <= scale - 1.0)) ++clipped_[c];
    }
}

int64_t LevelMeter::clippedTotal() const {
  int64_t total = 0;
  for (int64_t count : clipped_) total += count;
  return total;
}

std::string LevelMeter::summary() const {
  std::string text;
  for (size_t c = 0; c < peaks_.size(); ++c)
    text += (c == 0 ? "" : ", ") + std::string("channel ") + std::to_string(c + 1) + " peak " +
            decibels(peaks_[c]) + " dBFS " + std::to_string(clipped_[c]) + " clipped";
  return text;
}

std::string decibels(double level) {
  // Silence has no logarithm. A level of 0.5 gives "-6.02".
  if (!(level > 0.0)) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%+.2f", 20.0 * std::log10(level));
  return text;
}

}  // namespace modhost
