// The README's modhost examples, run as a reader pastes them: every indented code line that
// starts with `modhost`, in the README's order, in one scratch directory (so that the line
// making in.wav comes before the lines reading it), with modhost on PATH as `./dev.sh install`
// puts it there.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modhost_run.h"

namespace {

using testing_support::ModhostTest;
using testing_support::RunResult;

std::vector<std::string> readmeExamples(const std::string& readme) {
  std::ifstream file(readme);
  std::vector<std::string> examples;
  std::string line;
  while (std::getline(file, line)) {
    const size_t text = line.find_first_not_of(' ');
    if (text < 4 || text == std::string::npos) continue;  // a code line is indented by 4 or more
    if (line.compare(text, 8, "modhost ") == 0) examples.push_back(line.substr(text));
  }
  return examples;
}

using ReadmeExamples = ModhostTest;

TEST_F(ReadmeExamples, EveryModhostLineRunsAsPastedAndTheRescalerOneIsQuieter) {
  const std::vector<std::string> examples = readmeExamples(README_FILE);
  ASSERT_GE(examples.size(), 10u) << "no examples read from " << README_FILE;
  for (const std::string& example : examples) {
    SCOPED_TRACE(example);
    const RunResult r = runShell("PATH=\"$(dirname \"$MODHOST\"):$PATH\"; " + example);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  // What the reader is told: in.wav is the tone the rescaler example makes quieter.
  const testing_support::Sound in = readSound("in.wav");
  const testing_support::Sound quiet = readSound("quiet.wav");
  ASSERT_EQ(in.frames(), quiet.frames());
  float inPeak = 0, quietPeak = 0;
  for (float x : in.samples) inPeak = std::max(inPeak, std::abs(x));
  for (float x : quiet.samples) quietPeak = std::max(quietPeak, std::abs(x));
  EXPECT_GT(inPeak, 0.4f);
  EXPECT_NEAR(quietPeak, inPeak / 5, 1e-3);
}

}  // namespace
