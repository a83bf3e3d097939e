// A progress bar on stderr, drawn only when it is enabled and stderr is a terminal, at most ten
// times a second. Each line fits the terminal's width (asked of the terminal at every draw, else
// COLUMNS, else 80 columns) and shows the share done, the time taken, the time left and the
// peak of the output so far. The line is erased by finish(), by the destructor (a render that
// fails says why on a clean line) and on SIGINT, SIGTERM and SIGHUP, whose handler erases it
// and passes the signal on to the handler installed before.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>

namespace modhost {

class ProgressBar {
 public:
  ProgressBar(int64_t total, bool enabled = true);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // done of total samples rendered; peak: the largest magnitude written so far.
  void update(int64_t done, float peak = 0.0f);
  void finish();

 private:
  int64_t total_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastDrawn_;
  struct sigaction previous_[3];
};

}  // namespace modhost
