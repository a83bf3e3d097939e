// What happens to the last module's samples on their way into the output file: --gain, or
// --normalize (the whole render is kept first, then scaled so that its peak sits at the level
// asked for), TPDF dither on 16-bit output unless --no-dither, and the level meter that the
// summary and the clipping warning read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_files.h"
#include "level_meter.h"
#include "output_format.h"
#include "render_store.h"
#include "tpdf_dither.h"

namespace modhost {

struct RenderOptions;

// Checks the output's options (type, bits, levels) before anything is loaded or rendered and
// says what the file will be; throws UsageError.
OutputFormat checkOutputOptions(const RenderOptions& options);

class OutputStage {
 public:
  // Creates the output file (see WavWriter); the options are those checkOutputOptions passed.
  OutputStage(const RenderOptions& options, const OutputFormat& format, int rate, int channels);

  void write(const float* interleaved, int frames);
  // Writes what normalising held back, then gives the file its name.
  void commit();

  const LevelMeter& levels() const { return meter_; }
  // The warning to print when integer samples were clipped, or "".
  std::string clippingWarning() const;
  // A note on what normalising did when it could not scale (a silent render), or "".
  const std::string& note() const { return note_; }

 private:
  void emit(const float* interleaved, int frames);

  std::string path_;
  OutputFormat format_;
  int channels_;
  float gain_ = 1.0f;
  bool normalize_ = false;
  double normalizeTarget_ = 1.0;
  double heldPeak_ = 0.0;  // of the samples held for normalising
  std::unique_ptr<RenderStore> held_;
  std::unique_ptr<TpdfDither> dither_;
  LevelMeter meter_;
  WavWriter writer_;
  std::vector<float> scratch_;
  std::string note_;
};

}  // namespace modhost
