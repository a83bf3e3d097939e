/*
 * Draws one status line on stderr and rewrites it in place, each draw starting with a carriage
 * return. The length of the line on screen is kept outside the object, so that the signal handler
 * can erase the line without reaching the bar. The constructor saves the old signal handlers and
 * installs the erasing one; the destructor puts the old ones back. The saved handlers sit in one
 * shared table, so the code serves one enabled bar at a time.
 */
#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace modhost {

namespace {

constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kMaxColumns = 512;

// What the signal handler needs, as plain data: the length of the line on the terminal and
// the handlers it passes the signal on to.
volatile sig_atomic_t drawnLength = 0;
struct sigaction passOn[3];

// Uses write() because stdio must not be called from a signal handler; the cursor ends in the
// first column.
void eraseLine(int length) {
  char line[kMaxColumns + 2];
  if (length > kMaxColumns) length = kMaxColumns;
  line[0] = '\r';
  std::memset(line + 1, ' ', static_cast<size_t>(length));
  line[length + 1] = '\r';
  ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<size_t>(length) + 2);
  (void)ignored;
}

extern "C" void eraseAndPassOn(int signal) {
  if (drawnLength > 0) eraseLine(drawnLength);
  drawnLength = 0;
  for (int k = 0; k < 3; ++k) {
    if (kSignals[k] != signal) continue;
    // With the old setting back in place, an ordinary handler is called directly. For the default
    // action or a three-argument handler the signal is raised again; it stays blocked until this
    // function returns, then meets the restored setting.
    sigaction(signal, &passOn[k], nullptr);
    const struct sigaction& before = passOn[k];
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
      before.sa_handler(signal);
      return;
    }
    if (before.sa_handler == SIG_IGN) return;
    raise(signal);
  }
}

int terminalColumns() {
  winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int n = std::atoi(columns);
    if (n > 0) return n;
  }
  return 80;
}

std::string duration(double seconds) {
  char text[32];
  if (seconds < 60.0)
    std::snprintf(text, sizeof text, "%.1fs", seconds);
  else
    std::snprintf(text, sizeof text, "%dm%02ds", static_cast<int>(seconds / 60.0),
                  static_cast<int>(seconds) % 60);
  return text;
}

std::string peakText(float peak) {
  // Zero has no logarithm, and the negated test catches NaN too. A peak of 0.5 gives "peak -6.0
  // dB".
  if (!(peak > 0.0f)) return "peak -inf dB";
  char text[32];
  std::snprintf(text, sizeof text, "peak %.1f dB", 20.0 * std::log10(static_cast<double>(peak)));
  return text;
}

}  // namespace

ProgressBar::ProgressBar(int64_t total, bool enabled)
    : total_(total > 0 ? total : 1),
      enabled_(enabled && isatty(STDERR_FILENO) != 0),
      started_(std::chrono::steady_clock::now()) {
  if (!enabled_) return;
  struct sigaction erase = {};
  erase.sa_handler = eraseAndPassOn;
  sigemptyset(&erase.sa_mask);
  for (int k = 0; k < 3; ++k) {
    sigaction(kSignals[k], nullptr, &previous_[k]);
    // Filled before the erasing handler goes in, so that handler never finds an empty entry.
    passOn[k] = previous_[k];
    sigaction(kSignals[k], &erase, nullptr);
  }
}

ProgressBar::~ProgressBar() {
  finish();
  if (!enabled_) return;
  for (int k = 0; k < 3; ++k) sigaction(kSignals[k], &previous_[k], nullptr);
}

void ProgressBar::update(int64_t done, float peak) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - lastDrawn_ < kInterval) return;
  lastDrawn_ = now;
  const double fraction = done >= total_ ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(fraction * 100.0));
  std::string text = std::string(" ") + percent + " " + duration(elapsed);
  // Assumes the speed so far holds: 200 of 800 samples in 10 s leave 10 * 600 / 200 = 30 s.
  text += done > 0
              ? " ETA " + duration(elapsed * static_cast<double>(total_ - done) / static_cast<double>(done))
              : std::string(" ETA ?");
  text += " " + peakText(peak);
  // One column is left free: a line that fills the last one wraps on many terminals.
  const int room = std::min(terminalColumns(), kMaxColumns) - 1;
  // Two columns go to the brackets. With 80 columns and 34 characters of text, 79 - 2 - 34 = 43 is
  // capped at 40; below 4 the bar is dropped and the text stands alone.
  const int barWidth = std::min<int>(40, room - 2 - static_cast<int>(text.size()));
  std::string line;
  if (barWidth >= 4) {
    const int filled = static_cast<int>(fraction * barWidth);
    line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "]" + text;
  } else {
    line = text.substr(1, static_cast<size_t>(std::max(room, 0)));
  }
  if (static_cast<int>(line.size()) > room) line.resize(static_cast<size_t>(std::max(room, 0)));
  // What is left of a longer line before is blanked, within the width the terminal has now.
  const int length = static_cast<int>(line.size());
  const int blanks = std::min(static_cast<int>(drawnLength), room) - length;
  std::fprintf(stderr, "\r%s", line.c_str());
  // The line is printed again after the blanks so that the cursor rests at its end.
  if (blanks > 0) std::fprintf(stderr, "%*s\r%s", blanks, "", line.c_str());
  std::fflush(stderr);
  drawnLength = length;
  drawn_ = true;
}

void ProgressBar::finish() {
  if (!drawn_) return;
  std::fflush(stderr);
  eraseLine(drawnLength);
  drawnLength = 0;
  drawn_ = false;
}

}  // namespace modhost
