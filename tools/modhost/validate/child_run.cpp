/*
 * Forks a child for one check and carries its report back over a pipe as encoded text. The parent
 * collects that text until the pipe ends or the time is up, reaps the child, and only then judges
 * the outcome from the text and the exit status together. A time-out, a death by signal and an
 * incomplete report each become a failure in the outcome.
 */
#include "child_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "report_wire.h"

namespace validate {
namespace {

// The steady clock does not jump when the system time is set, so the time limit stays true.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A write to a pipe may take only part of the text or be interrupted, hence the loop. On any other
// error it gives up quietly, and the parent then finds the report incomplete.
void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// In the child: run the check and hand its report to the parent. Nothing the module left
// behind (atexit handlers, buffered output) runs: the child ends with _exit.
[[noreturn]] void runChild(const Check& check, const CheckContext& context, int fd) {
  CheckReport report;
  try {
    check.run(context, report);
  } catch (const std::exception& e) {
    // Only exceptions derived from std::exception become a report; anything else thrown ends the
    // child through std::terminate, which the parent sees as a crash.
    report.fail(std::string("the check stopped: ") + e.what());
  }
  writeAll(fd, encodeReport(report));
  close(fd);
  std::fflush(nullptr);
  _exit(0);
}

std::string signalText(int signal) {
  const char* name = strsignal(signal);
  return "signal " + std::to_string(signal) + (name != nullptr ? std::string(" (") + name + ")" : "");
}

}  // namespace

CheckOutcome runInChild(const Check& check, const CheckContext& context, double timeLimitSeconds) {
  CheckOutcome outcome;
  const double start = now();
  int fds[2];
  if (pipe(fds) != 0) {
    outcome.report.fail(std::string("could not start the check: ") + std::strerror(errno));
    return outcome;
  }
  // The child inherits copies of the stdio buffers and flushes them before it exits, so text still
  // pending here would be printed twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    outcome.report.fail(std::string("could not start the check: ") + std::strerror(errno));
    return outcome;
  }
  if (child == 0) {
    close(fds[0]);
    runChild(check, context, fds[1]);
  }
  // The parent must drop its own copy of the write end, or read would never see the end of the
  // pipe after the child closes its copy.
  close(fds[1]);

  // Read the report as it comes (a pipe holds only so much) until the child closes its end or
  // the time is up.
  std::string text;
  char buffer[4096];
  for (;;) {
    const double left = start + timeLimitSeconds - now();
    if (left <= 0) {
      outcome.timedOut = true;
      break;
    }
    pollfd p = {fds[0], POLLIN, 0};
    // The cast rounds down, so 1 is added: with 0.4 ms left, poll waits 1 ms instead of spinning
    // with a timeout of 0. When poll times out, the loop goes back to the check of the time left.
    const int ready = poll(&p, 1, static_cast<int>(left * 1000) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  // The kill has to come before waitpid, which would otherwise wait for as long as the child
  // hangs.
  if (outcome.timedOut) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.seconds = now() - start;

  if (outcome.timedOut) {
    // Text received before the time-out is dropped undecoded, so the time-out is the only failure
    // reported.
    outcome.report = CheckReport();
    outcome.report.fail("did not finish within " + std::to_string(static_cast<int>(timeLimitSeconds + 0.5)) +
                            " s (a hang, or far too slow)",
                        "seed " + std::to_string(context.seed));
    return outcome;
  }
  const bool whole = decodeReport(text, outcome.report);
  // Both signs are needed: a child can die of a signal after sending a whole report, or exit
  // normally without having sent one.
  if (WIFSIGNALED(status) || !whole) {
    outcome.crashed = true;
    const std::string how = WIFSIGNALED(status) ? "crashed with " + signalText(WTERMSIG(status))
                                                : "ended without a report (exit status " +
                                                      std::to_string(WEXITSTATUS(status)) + ")";
    outcome.report.fail(how, "seed " + std::to_string(context.seed));
  }
  return outcome;
}

}  // namespace validate
