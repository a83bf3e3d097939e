/*
 * Starts a Windows program through wine in a forked child, polls until it exits or its time is up,
 * and turns a failure into one message. The child's stdout is discarded and its stderr goes to a
 * file in a TemporaryDirectory; when the program fails, the last non-empty line of that file ends
 * the message. The directory object lives until runUnderWine returns, so the log still exists when
 * it is read.
 */
#include "wine_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace validate {
namespace {

// Works on the text alone: "a" gives ".", "/a" gives "/" and "/a/b" gives "/a".
std::string parentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

}  // namespace

std::string win32ScriptProgram() {
  if (const char* chosen = std::getenv("MODHOST_SCRIPT_RUNNER"); chosen != nullptr && *chosen != '\0')
    return chosen;
  char self[PATH_MAX];
  // readlink adds no terminator, so one byte is held back for the '\0' written below.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "module_script.exe";
  self[n] = '\0';
  const std::string tools = parentOf(self);            // dist/linux32/tools
  // From /opt/dist/linux32/tools/modhost, tools is /opt/dist/linux32/tools and two more steps up
  // give /opt/dist.
  const std::string dist = parentOf(parentOf(tools));  // dist
  return dist + "/win32/tools/module_script.exe";
}

bool runUnderWine(const std::string& program, const std::vector<std::string>& args, double timeLimitSeconds,
                  std::string& error) {
  struct stat st;
  if (stat(program.c_str(), &st) != 0) {
    error = "the win32 module-script program " + program +
            " is missing (build the win32 tree, or name it with MODHOST_SCRIPT_RUNNER)";
    return false;
  }
  TemporaryDirectory scratch;
  const std::string errors = scratch.path().empty() ? "/dev/null" : scratch.path() + "/stderr";
  std::vector<std::string> words = {"wine", program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change or go away before execvp.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) {
    error = std::string("cannot start wine: ") + std::strerror(errno);
    return false;
  }
  if (child == 0) {
    setpgid(0, 0);  // its own group, so that a time-out ends wine's helpers too
    setenv("WINEDEBUG", "-all", 1);
    // Disabling these two DLLs keeps wine from offering to install Mono and Gecko, a dialog nobody
    // would answer.
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    const int quiet = open("/dev/null", O_WRONLY);
    const int log = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    if (log >= 0) dup2(log, STDERR_FILENO);
    // Nothing else of this process goes along: a wine server started now would otherwise keep
    // the check's report pipe open long after the check ended.
    closefrom(STDERR_FILENO + 1);
    execvp("wine", argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent; the parent reads
    // status 127 as wine not having started.
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeLimitSeconds);
  int status = 0;
  for (;;) {
    // With WNOHANG a running child gives 0, which falls through to the deadline test and the short
    // sleep.
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) {
      error = std::string("lost the wine process: ") + std::strerror(errno);
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // The negative pid ends the whole group; the second kill reaches the child even if it has
      // not yet made that group. waitpid then reaps it, so no zombie stays behind.
      kill(-child, SIGKILL);
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      error = "the win32 module-script program did not finish within " +
              std::to_string(static_cast<int>(timeLimitSeconds)) + " s under wine";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
    error = "wine is not installed or not on PATH: the win32 build cannot be run";
    return false;
  }
  const std::string said = lastLineOf(errors);
  error = "the win32 module-script program failed under wine (" +
          (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                             : "signal " + std::to_string(WTERMSIG(status))) +
          ")" + (said.empty() ? "" : ": " + said);
  return false;
}

TemporaryDirectory::TemporaryDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/modhost-script-XXXXXX";
  // mkdtemp writes the real name over the X's in pattern; on failure path_ stays empty, which
  // callers and the destructor test for.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  if (path_.empty()) return;
  if (DIR* dir = opendir(path_.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
    }
    closedir(dir);
  }
  rmdir(path_.c_str());
}

}  // namespace validate
