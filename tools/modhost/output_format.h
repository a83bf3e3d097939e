// The output's file type and sample format: the type follows the file name's extension as
// libsndfile names its formats (or --type, which stdout needs), the samples follow --bits.
#pragma once

#include <string>

namespace modhost {

struct OutputFormat {
  int sndfileFormat = 0;  // libsndfile's format word: major type | sample subtype
  std::string typeName;   // "wav", "flac", ...
  int bits = 32;          // 16 or 24 for integer samples, 32 for float (and for lossy types)
  bool integer = false;   // samples beyond full scale are lost (clipped) when written

  // The largest magnitude an integer sample holds, as a fraction of full scale is 1.0: a sample
  // scaled by fullScale() and rounded must lie in [-fullScale(), fullScale() - 1].
  double fullScale() const { return bits == 16 ? 32768.0 : 8388608.0; }
};

// path: the output as given ("-" is stdout); type: --type, empty when not given; bitsGiven:
// whether --bits was given (a type that holds no float samples then takes 24 bits).
// Throws UsageError for an unknown type or extension, or bits the type cannot hold.
OutputFormat chooseOutputFormat(const std::string& path, const std::string& type, int bits, bool bitsGiven);

}  // namespace modhost
