// The module pages' modhost examples, run as a reader pastes them: for every page in
// docs/modules/, every indented code line that starts with `modhost `, in the page's order, in
// one scratch directory per page (so that a line making in.wav comes before the lines reading
// it), through /bin/sh with modhost's directory first on PATH as `./dev.sh install` leaves it.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modhost_run.h"

namespace {

using testing_support::ModhostTest;
using testing_support::RunResult;

const std::filesystem::path kPages = std::filesystem::path(SOURCE_DIR) / "docs" / "modules";

std::vector<std::string> pageNames() {
  std::vector<std::string> names;
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(kPages, missing))
    if (entry.path().extension() == ".md") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Lines indented by four or more blanks (a Markdown code line, also inside a list item) whose
// text starts with "modhost ".
std::vector<std::string> examples(const std::filesystem::path& page) {
  std::ifstream file(page);
  std::vector<std::string> found;
  std::string line;
  while (std::getline(file, line)) {
    const size_t text = line.find_first_not_of(' ');
    if (text == std::string::npos || text < 4) continue;
    if (line.compare(text, 8, "modhost ") == 0) found.push_back(line.substr(text));
  }
  return found;
}

TEST(DocsPages, TheModulePagesArePresent) {
  // Without a page the examples below would pass by running nothing.
  EXPECT_FALSE(pageNames().empty()) << "no pages in " << kPages;
}

class DocsExamples : public ModhostTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(DocsExamples, EveryModhostLineRunsAsPasted) {
  const std::vector<std::string> lines = examples(kPages / GetParam());
  ASSERT_GE(lines.size(), 2u) << GetParam() << " shows fewer than two modhost examples";
  for (const std::string& example : lines) {
    SCOPED_TRACE(GetParam() + ": " + example);
    const RunResult r = runShell("PATH=\"$(dirname \"$MODHOST\"):$PATH\"; " + example);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
}

// The pages are found when the program starts, so a page added later is covered without a
// change here.
INSTANTIATE_TEST_SUITE_P(Pages, DocsExamples, ::testing::ValuesIn(pageNames()),
                         [](const ::testing::TestParamInfo<std::string>& instance) {
                           std::string name = instance.param.substr(0, instance.param.size() - 3);
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DocsExamples);

}  // namespace
