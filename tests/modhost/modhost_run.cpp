/*
 * Starts the modhost program for a test and collects what it did, and writes and reads the sound
 * files involved. SetUp must have made the scratch directory first, since the other fixture
 * methods build their paths from it. Both ways of running send stdout to a file beside that
 * directory, wait for the end, read the file back and delete it. Stderr takes the same route
 * unless a test asks for a terminal; then it is read from a pseudo-terminal while the program
 * runs.
 */
#include "modhost_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace testing_support {

namespace {

std::string slurp(const std::string& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A pseudo-terminal: the child writes to the terminal side, the test reads the other.
struct Terminal {
  int master = -1;
  std::string slaveName;
  bool open() {
    // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    const char* name = ptsname(master);
    if (name == nullptr) return false;
    slaveName = name;
    return true;
  }
  ~Terminal() {
    if (master >= 0) close(master);
  }
  // Reads what arrives until the child has ended and everything it wrote is read; a pty whose
  // buffer is full would otherwise hold the child up.
  std::string readUntilExit(pid_t pid, int& status, bool interrupt = false) {
    std::string text;
    bool interrupted = false;
    for (;;) {
      pollfd ready = {master, POLLIN, 0};
      if (poll(&ready, 1, 20) > 0 && (ready.revents & POLLIN) != 0) {
        char chunk[4096];
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got > 0) {
          text.append(chunk, static_cast<size_t>(got));
          // Waiting for the first output shows that the program is up and writing; the flag keeps
          // later chunks from sending a second SIGINT.
          if (interrupt && !interrupted) {
            kill(pid, SIGINT);
            interrupted = true;
          }
          continue;
        }
      }
      // Reached only in a round that read nothing, so pending output is taken before the exit is
      // checked. WNOHANG returns at once while the child runs, and the loop goes back to polling.
      if (waitpid(pid, &status, WNOHANG) == pid) return text + drain();
    }
  }
  // What the ended child wrote last may still be on its way through the terminal (a loaded
  // machine passes it on late): read until the terminal says its other side is closed.
  std::string drain() {
    std::string text;
    char chunk[4096];
    pollfd ready = {master, POLLIN, 0};
    // The test never opens the terminal side itself, so the child's exit can close it; on Linux
    // read then fails and the loop ends. Two seconds of silence end it too.
    while (poll(&ready, 1, 2000) > 0) {
      const ssize_t got = read(master, chunk, sizeof chunk);
      if (got <= 0) break;
      text.append(chunk, static_cast<size_t>(got));
    }
    return text;
  }
};

}  // namespace

void ModhostTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "modhost-test-XXXXXX").string();
  // mkdtemp writes the unique name over the XXXXXX, so it needs a writable buffer.
  ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
  dir_ = pattern;
}

void ModhostTest::TearDown() {
  // Taking an error code keeps a failed removal from throwing. The directory name is empty if
  // SetUp failed, and nothing is removed then.
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

RunResult ModhostTest::run(const std::vector<std::string>& args, bool stderrOnTerminal) {
  return spawn(args, stderrOnTerminal, 0, false);
}

RunResult ModhostTest::runOnTerminal(const std::vector<std::string>& args, int columns,
                                     bool interruptAfterOutput) {
  return spawn(args, true, columns, interruptAfterOutput);
}

RunResult ModhostTest::spawn(const std::vector<std::string>& args, bool stderrOnTerminal, int columns,
                             bool interrupt) {
  // For /tmp/modhost-test-ab12cd this names /tmp/modhost-test-ab12cd.out, outside the scratch
  // directory, so that files() does not list the captures.
  const std::string outFile = dir_ + "/../" + std::filesystem::path(dir_).filename().string() + ".out";
  const std::string errFile = outFile + ".err";
  std::vector<std::string> words = {MODHOST_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of words, which must stay unchanged until the spawn.
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  Terminal terminal;
  if (stderrOnTerminal) {
    EXPECT_TRUE(terminal.open()) << "cannot open a pseudo-terminal";
    if (columns > 0) {
      winsize size = {};
      // The size is set before the child starts, so its first query already sees it.
      size.ws_row = 24;
      size.ws_col = static_cast<unsigned short>(columns);
      EXPECT_EQ(ioctl(terminal.master, TIOCSWINSZ, &size), 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, terminal.slaveName.c_str(), O_WRONLY | O_NOCTTY,
                                     0);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  // File actions run in the order they were added: the files above are opened before the directory
  // changes.
  posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
  pid_t pid;
  RunResult result;
  const int spawned = posix_spawn(&pid, MODHOST_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot start " << MODHOST_PROGRAM;
  // The exit code is still -1 here, which no finished run gives.
  if (spawned != 0) return result;
  int status = 0;
  if (stderrOnTerminal)
    result.err = terminal.readUntilExit(pid, status, interrupt);
  else
    waitpid(pid, &status, 0);
  // Death by a signal is reported as a shell does it: SIGINT, number 2, gives 130.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(outFile);
  if (!stderrOnTerminal) result.err = slurp(errFile);
  std::remove(outFile.c_str());
  std::remove(errFile.c_str());
  return result;
}

RunResult ModhostTest::runShell(const std::string& commandLine) {
  const std::string outFile = dir_ + "/../" + std::filesystem::path(dir_).filename().string() + ".out";
  const std::string errFile = outFile + ".err";
  // The braces make the redirections cover the whole command line, pipes and lists included.
  const std::string script = "cd '" + dir_ + "' && MODHOST='" MODHOST_PROGRAM "' && { " + commandLine +
                             "; } </dev/null >'" + outFile + "' 2>'" + errFile + "'";
  RunResult result;
  const int status = std::system(script.c_str());
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = slurp(outFile);
  result.err = slurp(errFile);
  std::remove(outFile.c_str());
  std::remove(errFile.c_str());
  return result;
}

std::vector<std::string> ModhostTest::files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

void ModhostTest::writeSound(const std::string& name, int rate, int channels,
                             const std::vector<float>& samples) {
  SF_INFO info = {};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path(name).c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // A frame holds one sample per channel: 200 samples in 2 channels are 100 frames.
  const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
  EXPECT_EQ(sf_writef_float(file, samples.data(), frames), frames);
  sf_close(file);
}

Sound ModhostTest::readSound(const std::string& name) {
  Sound sound;
  // libsndfile wants the format field zero when opening a file for reading, except for raw files.
  SF_INFO info = {};
  SNDFILE* file = sf_open(path(name).c_str(), SFM_READ, &info);
  // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded and an
  // empty Sound, with 0 frames, goes back.
  EXPECT_NE(file, nullptr) << name << ": " << sf_strerror(nullptr);
  if (file == nullptr) return sound;
  sound.rate = info.samplerate;
  sound.channels = info.channels;
  sound.format = info.format;
  sound.samples.resize(static_cast<size_t>(info.frames) * info.channels);
  EXPECT_EQ(sf_readf_float(file, sound.samples.data(), info.frames), info.frames);
  sf_close(file);
  return sound;
}

}  // namespace testing_support
