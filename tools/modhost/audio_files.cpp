/*
 * Reads sound through libsndfile and writes it by one of three routes: directly into stdout or a
 * device, into a temporary file renamed over its destination, or into a temporary file copied to
 * stdout. The WavWriter constructor picks the route and records it in temporaryPath_ and
 * toStdout_, which commit and the destructor consult to finish or discard the output. Callers
 * construct, write as often as needed, then commit once. pendingPath is shared by the whole
 * process and names a single temporary file for the signal handler, so it follows one writer at a
 * time.
 */
#include "audio_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "errors.h"
#include "output_format.h"

namespace modhost {

namespace {

// The temporary file being written, removed by the signal handler if the user interrupts.
char pendingPath[4096];

// Uses a plain char array and unlink because a signal handler must not allocate or take locks.
// Restoring the default action and raising the signal again lets the parent process see a death by
// that signal rather than a normal exit.
extern "C" void removePendingAndDie(int signal) {
  if (pendingPath[0] != '\0') unlink(pendingPath);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void setPending(const std::string& path) {
  if (path.size() >= sizeof pendingPath) return;
  // The path, with its terminating null, is in place before the handlers are installed, so the
  // first signal they catch finds it complete.
  std::memcpy(pendingPath, path.c_str(), path.size() + 1);
  std::signal(SIGINT, removePendingAndDie);
  std::signal(SIGTERM, removePendingAndDie);
  std::signal(SIGHUP, removePendingAndDie);
  std::signal(SIGPIPE, removePendingAndDie);  // the reader of stdout went away
}

// The handlers stay installed; with an empty path they only end the process.
void clearPending() { pendingPath[0] = '\0'; }

// "a.wav" gives ".", "/a.wav" gives "/" and "/x/a.wav" gives "/x"; the slash == 0 case keeps the
// root from becoming an empty string.
std::string directoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

OutputFormat wavFormat(int bits) {
  OutputFormat format;
  format.typeName = "wav";
  format.bits = bits;
  format.integer = bits != 32;
  format.sndfileFormat = SF_FORMAT_WAV | (bits == 16   ? SF_FORMAT_PCM_16
                                          : bits == 24 ? SF_FORMAT_PCM_24
                                                       : SF_FORMAT_FLOAT);
  return format;
}

// Compares the position with 0, so only a leading vowel counts: "aiff" gives "an aiff file", while
// "wav" has its first vowel at 1 and gives "a wav file".
std::string article(const std::string& typeName) {
  return (typeName.find_first_of("aeiou") == 0 ? "an " : "a ") + typeName + " file";
}

// Copies a finished file to stdout; throws Failure when stdout will not take it.
void copyToStdout(const std::string& path) {
  const int in = ::open(path.c_str(), O_RDONLY);
  if (in < 0) throw Failure("cannot read back " + path + ": " + std::strerror(errno));
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(in, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(in);
      if (got < 0) throw Failure("cannot read back " + path + ": " + std::strerror(errno));
      return;
    }
    // A pipe may accept only part of a chunk, so the rest is offered again from where the last
    // write stopped.
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t put = ::write(STDOUT_FILENO, chunk + sent, static_cast<size_t>(got - sent));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) {
        ::close(in);
        throw Failure(std::string("cannot write to stdout: ") + std::strerror(errno));
      }
      sent += put;
    }
  }
}

}  // namespace

std::unique_ptr<SignalFile> SignalFile::open(const std::string& path) {
  if (path == "-") {
    if (isatty(STDIN_FILENO))
      throw UsageError("-i - reads the sound from stdin, which is a terminal; pipe a sound file into it");
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    // SF_TRUE hands the descriptor to libsndfile, which closes it with the file; the dup keeps the
    // process's own stdin open.
    SNDFILE* file = sf_open_fd(dup(STDIN_FILENO), SFM_READ, &info, SF_TRUE);
    if (file == nullptr)
      throw UsageError(std::string("cannot read stdin as a sound file: ") + sf_strerror(nullptr));
    return std::unique_ptr<SignalFile>(new SignalFile(file, info, "stdin"));
  }
  // These checks come first so that a missing or forbidden file gets its own message instead of
  // libsndfile's.
  if (access(path.c_str(), F_OK) != 0) throw UsageError("no such file: " + path);
  if (access(path.c_str(), R_OK) != 0) throw UsageError("cannot read " + path + ": " + std::strerror(errno));
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw UsageError("cannot read " + path + " as a sound file: " + sf_strerror(nullptr));
  return std::unique_ptr<SignalFile>(new SignalFile(file, info, path));
}

SignalFile::~SignalFile() { sf_close(file_); }

// Counts are in frames, not samples: 256 frames of stereo fill 512 floats, so the buffer must hold
// count times channels().
int SignalFile::read(float* interleaved, int count) {
  return static_cast<int>(sf_readf_float(file_, interleaved, count));
}

WavWriter::WavWriter(const std::string& path, int rate, int channels, int bits)
    : WavWriter(path, rate, channels, wavFormat(bits)) {}

WavWriter::WavWriter(const std::string& path, int rate, int channels, const OutputFormat& format)
    : path_(path), destination_(path) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = rate;
  info.channels = channels;
  info.format = format.sndfileFormat;
  // An impossible mix of type, rate and channels is refused before anything is created on disk.
  if (!sf_format_check(&info))
    throw Failure("cannot write " + article(format.typeName) + " of " + std::to_string(channels) +
                  " channels at " + std::to_string(rate) + " Hz with " + std::to_string(format.bits) +
                  "-bit samples");
  if (path == "-") {
    path_ = "stdout";
    openStdout(info, format);
    return;
  }

  struct stat existing;
  // stat follows links, so a link to a directory or device is treated as its target. A path that
  // does not exist yet goes straight on to the temporary file.
  if (stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) throw UsageError(path + " is a directory; give -o a file name");
    if (!S_ISREG(existing.st_mode)) {
      // A device such as /dev/null: renaming over it would replace the device with a file.
      file_ = sf_open(path.c_str(), SFM_WRITE, &info);
      if (file_ == nullptr)
        throw UsageError("cannot write " + article(format.typeName) + " to " + path + ": " +
                         sf_strerror(nullptr));
      // temporaryPath_ stays empty here, which tells commit and the destructor that there is
      // nothing to rename or remove.
      return;
    }
    // Through a symbolic link, the file it points to is replaced, not the link.
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      destination_ = resolved;
      std::free(resolved);
    }
  }

  const std::string name = destination_.substr(destination_.find_last_of('/') + 1);
  // The temporary file sits in the destination's directory because rename cannot cross file
  // systems. "out.wav" gives "./.out.wav.XXXXXX", and mkstemp overwrites the X's in this string
  // with the name it chose.
  std::string pattern = directoryOf(destination_) + "/." + name + ".XXXXXX";
  const int fd = mkstemp(&pattern[0]);
  if (fd < 0) throw UsageError("cannot create " + path + ": " + std::strerror(errno));
  openTemporary(fd, pattern, info);
}

void WavWriter::openStdout(SF_INFO& info, const OutputFormat& format) {
  if (isatty(STDOUT_FILENO))
    throw UsageError("-o - writes the sound to stdout, which is a terminal; send it into a pipe or a file");
  // libsndfile closes the descriptor it fails to open, so it gets a copy of stdout.
  file_ = sf_open_fd(dup(STDOUT_FILENO), SFM_WRITE, &info, SF_TRUE);
  if (file_ != nullptr) {
    sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return;
  }
  struct stat out;
  // Only a pipe or socket falls back to a temporary file; for other kinds of stdout, libsndfile's
  // refusal is final.
  if (fstat(STDOUT_FILENO, &out) != 0 || !(S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode)))
    throw UsageError("cannot write " + article(format.typeName) + " to stdout: " + sf_strerror(nullptr));
  // A type whose header is completed once the length is known cannot go into a pipe as it is
  // written; the whole file goes there at the end instead.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/modhost-XXXXXX";
  const int fd = mkstemp(&pattern[0]);
  if (fd < 0) throw Failure("cannot make a temporary file for stdout: " + std::string(std::strerror(errno)));
  toStdout_ = true;
  openTemporary(fd, pattern, info);
}

void WavWriter::openTemporary(int fd, const std::string& pattern, SF_INFO& info) {
  temporaryPath_ = pattern;
  // The mask can be read only by setting it, hence the second call to put it back. A mask of 022
  // gives the file mode 0644.
  const mode_t mask = umask(0);  // mkstemp makes the file private; give it the usual mode
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  // Registered before libsndfile opens the file, so an interrupt from here on removes it.
  setPending(temporaryPath_);
  file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (file_ == nullptr) {
    const std::string reason = sf_strerror(nullptr);
    // The destructor does not run when a constructor throws, so the file has to be removed here.
    unlink(temporaryPath_.c_str());
    clearPending();
    throw Failure("cannot write " + path_ + ": " + reason);
  }
  // Integer output clips at full scale instead of wrapping round.
  sf_command(file_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// After a successful commit both tests fail and nothing happens. After a failed one temporaryPath_
// is still set, so the leftover file goes.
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
  // Closing comes first because libsndfile completes the header then; copying or renaming earlier
  // could deliver an unfinished file. file_ is cleared before the result is checked so that the
  // destructor cannot close it twice.
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (closed != 0) throw Failure("cannot write " + path_ + ": " + sf_error_number(closed));
  if (temporaryPath_.empty()) return;  // written in place
  if (toStdout_) {
    copyToStdout(temporaryPath_);
    unlink(temporaryPath_.c_str());
    temporaryPath_.clear();
    clearPending();
    return;
  }
  // Until this succeeds an existing destination keeps its old contents; the rename then swaps in
  // the finished file in one step.
  if (std::rename(temporaryPath_.c_str(), destination_.c_str()) != 0)
    throw Failure("cannot write " + path_ + ": " + std::strerror(errno));
  temporaryPath_.clear();
  clearPending();
}

}  // namespace modhost
