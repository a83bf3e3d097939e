// Where a check is when a module crashes it: the check names each risky step before taking
// it, and a crash handler in the check's child process writes the last one to stderr before the
// child dies, so that the crash line the validator prints can be traced to a rate, a block and a
// call.
#pragma once

#include <string>

#include "module_session.h"

namespace validate {

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT in this (child)
// process; the signal then takes its default course.
void reportCrashSites(const char* checkName);
// The step now being taken; copied into a fixed buffer, so that the handler reads no heap.
void crashSite(const std::string& step);

// The way the signal checks start: crash sites reported under the check's name, one quiet
// instance of the module, and Run(context, report, session).run().
template <class Run>
void runWithCrashSites(const char* checkName, const CheckContext& context, CheckReport& report) {
  reportCrashSites(checkName);
  host::HostSettings settings;
  settings.logCalls = false;
  ModuleSession session;
  if (!createSession(context, report, session, settings)) return;
  Run(context, report, session).run();
}

}  // namespace validate
