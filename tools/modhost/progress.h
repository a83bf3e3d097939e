// A progress bar on stderr, drawn only when stderr is a terminal and at most ten times a
// second; finish() erases it so the summary line stands alone.
#pragma once

#include <chrono>
#include <cstdint>

namespace modhost {

class ProgressBar {
 public:
  explicit ProgressBar(int64_t total);
  void update(int64_t done);
  void finish();

 private:
  int64_t total_;
  bool enabled_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point lastDrawn_;
};

}  // namespace modhost
