// Running the win32 build of the module-script program under wine, to hold a DLL's output
// against the linux32 library's.
#pragma once

#include <string>
#include <vector>

namespace validate {

// The win32 module-script program: $MODHOST_SCRIPT_RUNNER when set, else the win32 dist beside
// the linux32 one this program runs from (dist/linux32/tools/modhost ->
// dist/win32/tools/module_script.exe).
std::string win32ScriptProgram();

// Runs the program under wine with the given arguments, quietly and without first-start dialogs;
// false with a message when wine is missing, the program fails or it runs past the time limit.
bool runUnderWine(const std::string& program, const std::vector<std::string>& args, double timeLimitSeconds,
                  std::string& error);

// A fresh directory for temporary files, removed with everything in it when the object goes.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::string& path() const { return path_; }  // empty when none could be made

 private:
  std::string path_;
};

}  // namespace validate
