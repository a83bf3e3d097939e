/*
 * Keeps the check's name and its latest step in two static buffers, which a signal handler writes
 * to stderr with plain write calls before it raises the signal again under the default action, so
 * that the process still dies of it.
 */
#include "crash_site.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace validate {
namespace {

char checkText[64];
char siteText[512];

void writeText(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

void onCrash(int signal) {
  writeText("modhost validate: ");
  writeText(checkText);
  writeText(": the module crashed during ");
  writeText(siteText);
  writeText("\n");
  ::signal(signal, SIG_DFL);
  raise(signal);
}

}  // namespace

void reportCrashSites(const char* checkName) {
  // Copies at most 63 bytes, so the last byte keeps its static zero.
  std::strncpy(checkText, checkName, sizeof checkText - 1);
  siteText[0] = '\0';
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction action = {};
    action.sa_handler = onCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(s, &action, nullptr);
  }
}

void crashSite(const std::string& step) {
  std::strncpy(siteText, step.c_str(), sizeof siteText - 1);
  siteText[sizeof siteText - 1] = '\0';
}

}  // namespace validate
