// How modhost ends a command that cannot go on: a UsageError for a bad command line or bad
// input (exit code 2), a Failure for something that went wrong while running (exit code 1).
// Each carries the one-line message printed on stderr.
#pragma once

#include <stdexcept>
#include <string>

namespace modhost {

enum ExitCode : int { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

struct UsageError : std::runtime_error {
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

struct Failure : std::runtime_error {
  explicit Failure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace modhost
