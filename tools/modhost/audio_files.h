// Sound files through libsndfile: a signal read block by block, and a sound file written to a
// temporary file beside its destination that takes the destination's name only on commit, so
// a failed render leaves nothing behind. The path "-" is stdin for reading and stdout for
// writing.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>

namespace modhost {

struct OutputFormat;

class SignalFile {
 public:
  // Opens a sound file for reading; throws UsageError when it is missing or unreadable. "-"
  // reads stdin (not a terminal), in any type libsndfile reads from a stream (WAV among them).
  static std::unique_ptr<SignalFile> open(const std::string& path);
  ~SignalFile();
  SignalFile(const SignalFile&) = delete;
  SignalFile& operator=(const SignalFile&) = delete;

  const std::string& path() const { return path_; }
  int channels() const { return info_.channels; }
  int rate() const { return info_.samplerate; }
  int64_t frames() const { return info_.frames; }
  // False for a stream whose header leaves its length open (an AU or raw stream on stdin).
  bool lengthKnown() const { return info_.frames > 0 && info_.frames < INT32_MAX; }
  // Reads up to count frames, interleaved; returns how many it read (0 at the end).
  int read(float* interleaved, int count);

 private:
  SignalFile(SNDFILE* file, const SF_INFO& info, std::string path)
      : file_(file), info_(info), path_(std::move(path)) {}
  SNDFILE* file_;
  SF_INFO info_;
  std::string path_;
};

class WavWriter {
 public:
  // bits: 16 or 24 for integer samples, 32 for float. Throws UsageError when the file cannot
  // be created there (a directory, a missing one, no permission). A device such as /dev/null
  // is written in place; a symbolic link keeps pointing to the file it names.
  WavWriter(const std::string& path, int rate, int channels, int bits);
  // The same in any type libsndfile writes. "-" is stdout (not a terminal): written as it goes
  // when libsndfile can write the type to a stream, otherwise (WAV on a pipe: its header holds
  // the length) kept in a temporary file and copied to stdout on commit.
  WavWriter(const std::string& path, int rate, int channels, const OutputFormat& format);
  ~WavWriter();  // removes the temporary file unless committed
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Throws Failure when the write fails.
  void write(const float* interleaved, int frames);
  // Closes the file and gives it the destination's name; throws Failure when that fails.
  void commit();

 private:
  void openStdout(SF_INFO& info, const OutputFormat& format);
  // Writes into the new temporary file fd, named pattern, that takes the destination on commit.
  void openTemporary(int fd, const std::string& pattern, SF_INFO& info);

  std::string path_;           // as given, for messages
  std::string destination_;    // the file the temporary one replaces
  std::string temporaryPath_;  // empty when written in place
  bool toStdout_ = false;      // the temporary file is copied to stdout, not renamed
  SNDFILE* file_ = nullptr;
};

}  // namespace modhost
