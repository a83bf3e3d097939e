#include "output_format.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "errors.h"

namespace modhost {

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Names libsndfile does not list for a type it writes: its list says "aiff" and "oga".
int aliasedType(const std::string& name) {
  if (name == "aif") return SF_FORMAT_AIFF;
  if (name == "ogg") return SF_FORMAT_OGG;
  return 0;
}

// The major type libsndfile lists under this extension, or 0. The first listed wins, so "wav"
// is plain WAV rather than WAVEX.
int typeByName(const std::string& name) {
  if (const int aliased = aliasedType(name)) return aliased;
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int k = 0; k < count; ++k) {
    SF_FORMAT_INFO info;
    std::memset(&info, 0, sizeof info);
    info.format = k;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info);
    if (info.extension != nullptr && name == info.extension) return info.format & SF_FORMAT_TYPEMASK;
  }
  return 0;
}

std::string typeList() { return "wav, flac, ogg, aiff, au, caf, raw and the other types libsndfile writes"; }

// The extension of the file name, lower case, or "" when the name has none.
std::string extensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return "";
  return lower(name.substr(dot + 1));
}

int subtypeFor(int bits) {
  return bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
}

bool writable(int format) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = 44100;
  info.channels = 1;
  info.format = format;
  return sf_format_check(&info) != 0;
}

}  // namespace

OutputFormat chooseOutputFormat(const std::string& path, const std::string& type, int bits, bool bitsGiven) {
  OutputFormat out;
  std::string name = lower(type);
  if (name.empty()) {
    name = path == "-" ? "" : extensionOf(path);
    // A name without an extension (a device, say) gets WAV, as it always has.
    if (name.empty()) name = "wav";
  }
  const int major = typeByName(name);
  if (major == 0) {
    if (!type.empty()) throw UsageError("--type " + type + " is not a sound file type (" + typeList() + ")");
    throw UsageError("cannot tell the sound file type of " + path + " from its extension ." + name + " (" +
                     typeList() + "); rename it or give --type");
  }
  out.typeName = name;

  // A lossy codec takes the samples as they are and has no sample format to choose.
  if (major == SF_FORMAT_OGG) {
    out.sndfileFormat = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    out.bits = 32;
    return out;
  }
  int chosen = bits;
  if (!bitsGiven && !writable(major | subtypeFor(chosen))) chosen = 24;
  if (!writable(major | subtypeFor(chosen)))
    throw UsageError("a " + name + " file cannot hold " +
                     (chosen == 32 ? std::string("32-bit float") : std::to_string(chosen) + "-bit") +
                     " samples; choose another --bits");
  out.sndfileFormat = major | subtypeFor(chosen);
  out.bits = chosen;
  out.integer = chosen != 32;
  return out;
}

}  // namespace modhost
