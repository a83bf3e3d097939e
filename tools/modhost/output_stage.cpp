/*
 * Passes samples through gain, dither and rounding, then hands the same finished samples to the
 * meter and the writer, all in emit. Without --normalize, write calls emit at once; with it, write
 * only stores the samples and tracks their peak, and commit works out the gain and replays the
 * store through emit. commit must therefore come last, after every write.
 */
#include "output_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "errors.h"
#include "render_command.h"

namespace modhost {

namespace {

constexpr double kLargestGainDb = 200.0;

// Amplitude decibels: 20 dB is a factor of 10, so the 200 dB limit is a factor of 1e10.
double fromDecibels(double db) { return std::pow(10.0, db / 20.0); }

void requireLevel(const char* option, double db) {
  // The isfinite test also stops NaN.
  if (std::isfinite(db) && std::fabs(db) <= kLargestGainDb) return;
  char text[32];
  std::snprintf(text, sizeof text, "%g", db);
  throw UsageError(std::string(option) + " must be between -200 and 200 dB, not " + text);
}

// libsndfile's float to integer conversion rounds down (on this platform at least), which would
// shift every sample by half a step on average and turn dither's zero-mean noise into an
// offset. Samples rounded here to the nearest step of the format are exact multiples of it
// (k / 2^15 or k / 2^23 is a float for every k the format holds), so the conversion keeps them.
float toNearestStep(float sample, double steps) {
  return static_cast<float>(std::nearbyint(sample * steps) / steps);
}

}  // namespace

OutputFormat checkOutputOptions(const RenderOptions& o) {
  requireLevel("--gain", o.gainDb);
  if (o.normalize) requireLevel("--normalize", o.normalizeDb);
  if (o.normalize && o.gainDb != 0.0)
    throw UsageError("--gain and --normalize both set the output's level; give one of them");
  return chooseOutputFormat(o.output, o.type, o.bits, o.bitsGiven);
}

OutputStage::OutputStage(const RenderOptions& o, const OutputFormat& format, int rate, int channels)
    : path_(o.output == "-" ? "stdout" : o.output),
      format_(format),
      channels_(channels),
      meter_(channels, format),
      writer_(o.output, rate, channels, format) {
  // With --normalize this is 1, as checkOutputOptions refuses a nonzero gain beside it; commit
  // replaces it once the peak is known.
  gain_ = static_cast<float>(fromDecibels(o.gainDb));
  if (o.normalize) {
    normalize_ = true;
    normalizeTarget_ = fromDecibels(o.normalizeDb);
    held_ = std::make_unique<RenderStore>();
  }
  if (format.integer && format.bits == 16 && !o.noDither) dither_ = std::make_unique<TpdfDither>(1.0 / 32768);
}

void OutputStage::write(const float* interleaved, int frames) {
  const size_t count = static_cast<size_t>(frames) * channels_;
  if (!normalize_) return emit(interleaved, frames);
  // NaN and infinity are left out of the peak, since an infinite peak would make the gain 0; they
  // are still stored.
  for (size_t i = 0; i < count; ++i)
    if (std::isfinite(interleaved[i])) heldPeak_ = std::max<double>(heldPeak_, std::fabs(interleaved[i]));
  held_->append(interleaved, count);
}

void OutputStage::emit(const float* interleaved, int frames) {
  const size_t count = static_cast<size_t>(frames) * channels_;
  // The buffer only grows, so blocks of varying size do not reallocate it each time.
  scratch_.resize(std::max(scratch_.size(), count));
  for (size_t i = 0; i < count; ++i) {
    // Gain comes before dither because the noise is sized to one step of the output format and
    // must not be scaled.
    const float scaled = interleaved[i] * gain_;
    const float dithered = dither_ ? dither_->apply(scaled) : scaled;
    scratch_[i] = format_.integer ? toNearestStep(dithered, format_.fullScale()) : dithered;
  }
  meter_.measure(scratch_.data(), frames);
  writer_.write(scratch_.data(), frames);
}

void OutputStage::commit() {
  if (normalize_) {
    // A zero peak would divide by zero, so gain_ stays 1. Otherwise a peak of 0.25 with a target
    // of 0 dB (1.0) gives a gain of 4.
    if (heldPeak_ > 0.0)
      gain_ = static_cast<float>(normalizeTarget_ / heldPeak_);
    else
      note_ = "the render is silent, so --normalize leaves it as it is";
    held_->rewind();
    // The size is a multiple of the channel count so that a full chunk ends on a whole frame.
    std::vector<float> chunk(static_cast<size_t>(4096) * channels_);
    for (size_t got; (got = held_->read(chunk.data(), chunk.size())) > 0;)
      emit(chunk.data(), static_cast<int>(got / channels_));
  }
  writer_.commit();
}

// The meter is fed only by emit, so with --normalize the count means nothing until commit has run.
std::string OutputStage::clippingWarning() const {
  const int64_t clipped = meter_.clippedTotal();
  if (clipped == 0) return "";
  return std::to_string(clipped) + (clipped == 1 ? " sample" : " samples") + " clipped in " + path_ + " (" +
         std::to_string(format_.bits) +
         "-bit samples hold nothing beyond full scale); lower the level with --gain or --normalize";
}

}  // namespace modhost
