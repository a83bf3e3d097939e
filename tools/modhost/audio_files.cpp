#include "audio_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors.h"

namespace modhost {

namespace {

// The temporary file being written, removed by the signal handler if the user interrupts.
char pendingPath[4096];

extern "C" void removePendingAndDie(int signal) {
  if (pendingPath[0] != '\0') unlink(pendingPath);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void setPending(const std::string& path) {
  if (path.size() >= sizeof pendingPath) return;
  std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  std::signal(SIGINT, removePendingAndDie);
  std::signal(SIGTERM, removePendingAndDie);
  std::signal(SIGHUP, removePendingAndDie);
}

void clearPending() { pendingPath[0] = '\0'; }

std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::unique_ptr<SignalFile> SignalFile::open(const std::string& path) {
  if (access(path.c_str(), F_OK) != 0) throw UsageError("no such file: " + path);
  if (access(path.c_str(), R_OK) != 0) throw UsageError("cannot read " + path + ": " + std::strerror(errno));
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw UsageError("cannot read " + path + " as a sound file: " + sf_strerror(nullptr));
  return std::unique_ptr<SignalFile>(new SignalFile(file, info, path));
}

SignalFile::~SignalFile() { sf_close(file_); }

int SignalFile::read(float* interleaved, int count) {
  return static_cast<int>(sf_readf_float(file_, interleaved, count));
}

WavWriter::WavWriter(const std::string& path, int rate, int channels, int bits)
    : path_(path), destination_(path) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | (bits == 16   ? SF_FORMAT_PCM_16
                                 : bits == 24 ? SF_FORMAT_PCM_24
                                              : SF_FORMAT_FLOAT);
  if (!sf_format_check(&info))
    throw Failure("cannot write a " + std::to_string(channels) + "-channel " + std::to_string(bits) +
                  "-bit WAV");

  struct stat existing;
  if (stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) throw UsageError(path + " is a directory; give -o a file name");
    if (!S_ISREG(existing.st_mode)) {
      // A device such as /dev/null: renaming over it would replace the device with a file.
      file_ = sf_open(path.c_str(), SFM_WRITE, &info);
      if (file_ == nullptr) throw UsageError("cannot write a WAV to " + path + ": " + sf_strerror(nullptr));
      return;
    }
    // Through a symbolic link, the file it points to is replaced, not the link.
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      destination_ = resolved;
      std::free(resolved);
    }
  }

  const std::string name = destination_.substr(destination_.find_last_of('/') + 1);
  std::string pattern = directoryOf(destination_) + "/." + name + ".XXXXXX";
  const int fd = mkstemp(&pattern[0]);
  if (fd < 0) throw UsageError("cannot create " + path + ": " + std::strerror(errno));
  temporaryPath_ = pattern;
  const mode_t mask = umask(0);  // mkstemp makes the file private; give it the usual mode
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  setPending(temporaryPath_);
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (file_ == nullptr) {
    const std::string reason = sf_strerror(nullptr);
    unlink(temporaryPath_.c_str());
    clearPending();
    throw Failure("cannot write " + path + ": " + reason);
  }
  // Integer output clips at full scale instead of wrapping round.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

WavWriter::~WavWriter() {
  if (file_ != nullptr) sf_close(file_);
  if (!temporaryPath_.empty()) {
    unlink(temporaryPath_.c_str());
    clearPending();
  }
}

void WavWriter::write(const float* interleaved, int frames) {
  if (sf_writef_float(file_, interleaved, frames) != frames)
    throw Failure("cannot write " + path_ + ": " + sf_strerror(file_));
}

void WavWriter::commit() {
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (closed != 0) throw Failure("cannot write " + path_ + ": " + sf_error_number(closed));
  if (temporaryPath_.empty()) return;  // written in place
  if (std::rename(temporaryPath_.c_str(), destination_.c_str()) != 0)
    throw Failure("cannot write " + path_ + ": " + std::strerror(errno));
  temporaryPath_.clear();
  clearPending();
}

}  // namespace modhost
