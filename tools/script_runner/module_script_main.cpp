// module_script LIBRARY SCRIPT RECORDING: runs a module script (module_script.h) on the module in
// LIBRARY and writes the recording of its output. Built for both flavours: modhost validate runs
// the win32 build under wine to hold a DLL's output against the linux32 library's.
// Exit status 0 on success, 2 on bad input; errors are one line on stderr.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "host/module_library.h"
#include "module_script.h"
#include "script_run.h"

int main(int argc, char** argv) {
  const modscript::FpuState start = modscript::currentFpuState();
  if (argc != 4) {
    std::fprintf(stderr, "usage: module_script LIBRARY SCRIPT RECORDING\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "module_script: cannot read %s\n", argv[2]);
    return 2;
  }
  modscript::Script script;
  std::string error;
  if (!modscript::parseScript(text.str(), script, error)) {
    std::fprintf(stderr, "module_script: %s: %s\n", argv[2], error.c_str());
    return 2;
  }
  std::unique_ptr<host::ModuleLibrary> library = host::ModuleLibrary::load(argv[1], &error);
  if (!library) {
    std::fprintf(stderr, "module_script: %s\n", error.c_str());
    return 2;
  }
  const modscript::Recording recording = modscript::runScript(*library, script, start);
  if (!recording.error.empty()) {
    std::fprintf(stderr, "module_script: %s: %s\n", argv[2], recording.error.c_str());
    return 2;
  }
  if (!modscript::writeRecording(argv[3], recording)) {
    std::fprintf(stderr, "module_script: cannot write %s\n", argv[3]);
    return 2;
  }
  return 0;
}
