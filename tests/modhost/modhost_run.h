// Running the modhost program as a user would, in a scratch directory, and the sound files
// the tests hand it and read back.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

struct Sound {
  int rate = 0;
  int channels = 0;
  int format = 0;              // libsndfile's format word
  std::vector<float> samples;  // interleaved
  long frames() const { return channels > 0 ? static_cast<long>(samples.size()) / channels : 0; }
  float at(long frame, int channel = 0) const {
    return samples.at(static_cast<size_t>(frame) * channels + channel);
  }
};

// A fresh scratch directory per test, removed afterwards.
class ModhostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs modhost with the arguments, from the scratch directory; its output is captured.
  // stderrOnTerminal: its stderr is a terminal (a pseudo-terminal the test reads) instead of
  // a file.
  RunResult run(const std::vector<std::string>& args, bool stderrOnTerminal = false);
  // As run(args, true), on a terminal `columns` wide; with interruptAfterOutput the program is
  // sent SIGINT as soon as it has written something there.
  RunResult runOnTerminal(const std::vector<std::string>& args, int columns,
                          bool interruptAfterOutput = false);
  // Runs a shell command line from the scratch directory, with $MODHOST naming the program, so
  // that modhost can be run in pipes; out and err are the line's stdout and stderr.
  RunResult runShell(const std::string& commandLine);
  // A path in the scratch directory.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  // Names of the files in the scratch directory, hidden ones included, sorted.
  std::vector<std::string> files() const;

  // Writes a 32-bit float WAV.
  void writeSound(const std::string& name, int rate, int channels, const std::vector<float>& samples);
  // Reads a sound file; a test failure when it cannot.
  Sound readSound(const std::string& name);

 private:
  RunResult spawn(const std::vector<std::string>& args, bool stderrOnTerminal, int columns, bool interrupt);
  std::string dir_;
};

}  // namespace testing_support
