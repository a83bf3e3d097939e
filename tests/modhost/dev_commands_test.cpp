// The project's own commands around modhost: the demo's render and its measurement, and
// `./dev.sh install`.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "modhost_run.h"

namespace {

using testing_support::ModhostTest;
using testing_support::RunResult;

// SOURCE_DIR is a string macro that must be defined when this is compiled; the scripts and the
// built program are found below it.
const std::string kSource = SOURCE_DIR;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

using DevCommands = ModhostTest;

TEST_F(DevCommands, DemoRendersTheSameFileTwiceAndPassesItsMeasurement) {
  for (const char* name : {"a.wav", "b.wav"}) {
    const RunResult r = runShell("'" + kSource + "/scripts/render-demo.sh' " + name);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("until every module was quiet"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("different pitches"), std::string::npos) << r.out;
  }
  const std::string a = contents(path("a.wav"));
  // 44100 * 2 * 3 * 12 is 3175200 bytes. Checking the size first also keeps two unreadable files
  // from comparing equal as empty strings.
  ASSERT_GT(a.size(), 44100u * 2 * 3 * 12);  // more than the tune's 12.8 s, stereo, 24 bits
  // A plain comparison inside EXPECT_TRUE, because EXPECT_EQ would print megabytes of binary data
  // on a difference.
  EXPECT_TRUE(a == contents(path("b.wav")));
}

// The measurement passes a tune and fails each fault it is there to catch.
TEST_F(DevCommands, SoundCheckFailsClippingDcAndASteadyTone) {
  // Must run first: the tunes below read melody.wav from the scratch directory.
  ASSERT_EQ(runShell("python3 '" + kSource + "/scripts/demo-controls.py' .").exitCode, 0);
  struct Case {
    const char* what;
    const char* render;
    int exitCode;
  };
  // Each fault is one change to the tune. A gain of 7 dB is a factor of about 2.24, which takes
  // half of full scale to 1.12; mapping -5..5 V onto -1..4 V moves the centre to 1.5 V.
  const Case cases[] = {
      {"a tune", "oscillator Pitch=@melody.wav Waveform=Square", 0},
      {"a clipped tune", "oscillator Pitch=@melody.wav Waveform=Square --gain 7", 1},
      {"a tune off centre",
       "oscillator Pitch=@melody.wav Waveform=Square : rescaler \"Out Low=-1\" \"Out High=4\"", 1},
      {"a steady tone", "oscillator Pitch=4 Waveform=Square", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The render itself must succeed in every case, so that a failure below can only come from the
    // measurement.
    ASSERT_EQ(runShell("\"$MODHOST\" render " + std::string(c.render) + " --seconds 12 --bits 24 -q -o t.wav")
                  .exitCode,
              0);
    const RunResult r = runShell("python3 '" + kSource + "/scripts/sound-stats.py' t.wav --check");
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  }
}

TEST_F(DevCommands, InstallLinksTheProgramIntoTheDirectoryAndItFindsTheModules) {
  const RunResult r = runShell("'" + kSource + "/dev.sh' install '" + path("bin") + "'");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(std::filesystem::is_symlink(path("bin/modhost")));
  // dev.sh installs the linux32 build's program, whichever tree runs this test.
  EXPECT_EQ(std::filesystem::canonical(path("bin/modhost")),
            std::filesystem::canonical(kSource + "/dist/linux32/tools/modhost"));
  // Runs by bare name through the link, so the program has to find its modules although the link's
  // directory is not where it was built.
  const RunResult list = runShell("PATH='" + path("bin") + "':\"$PATH\"; modhost list");
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("rescaler"), std::string::npos) << list.out;
}

}  // namespace
