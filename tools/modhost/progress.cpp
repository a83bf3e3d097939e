#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace modhost {

namespace {
constexpr int kWidth = 40;
constexpr auto kInterval = std::chrono::milliseconds(100);
}  // namespace

ProgressBar::ProgressBar(int64_t total)
    : total_(total > 0 ? total : 1), enabled_(isatty(STDERR_FILENO) != 0) {}

void ProgressBar::update(int64_t done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (drawn_ && now - lastDrawn_ < kInterval) return;
  lastDrawn_ = now;
  drawn_ = true;
  const double fraction = done >= total_ ? 1.0 : static_cast<double>(done) / static_cast<double>(total_);
  const int filled = static_cast<int>(fraction * kWidth);
  std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
               std::string(kWidth - filled, '.').c_str(), static_cast<int>(fraction * 100.0));
  std::fflush(stderr);
}

void ProgressBar::finish() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r%*s\r", kWidth + 8, "");
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace modhost
