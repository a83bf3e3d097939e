// What the host's loader sees before any module code runs: the library file exports the entry
// points under their exact names and nothing that could be mistaken for them, and needs only
// libraries every machine of its platform has. Read from the file itself, so it runs on a win32
// DLL as well as on a shared object.
#include <algorithm>
#include <string>

#include "allowed_libraries.h"
#include "checks.h"
#include "entry_point_names.h"
#include "library_linkage.h"

namespace validate {
namespace {

bool exports(const LibraryLinkage& linkage, const char* name) {
  return std::any_of(linkage.exports.begin(), linkage.exports.end(),
                     [name](const ExportedSymbol& s) { return s.name == name; });
}

// With 25 items and the default limit, the first 20 are written, followed by ", ... (5 more)".
std::string joined(const std::vector<std::string>& items, size_t shown = 20) {
  std::string out;
  for (size_t i = 0; i < items.size() && i < shown; ++i) out += (i ? ", " : "") + items[i];
  if (items.size() > shown) out += ", ... (" + std::to_string(items.size() - shown) + " more)";
  return out;
}

// The order of the cases matters: main beside either modern name is reported first, so the later
// cases can take main to stand alone. A library with main and makeModule thus gets the clash
// message and not a second one about the missing getModuleProperties. The last branch is reached
// only with main alone or the complete pair.
void checkEntryPoints(const CheckContext& context, const LibraryLinkage& linkage, CheckReport& report) {
  const bool properties = exports(linkage, "getModuleProperties");
  const bool make = exports(linkage, "makeModule");
  const bool legacy = exports(linkage, "main");
  if (legacy && (properties || make))
    report.fail(
        "exports main beside getModuleProperties or makeModule: a host cannot tell whether it is a "
        "legacy library",
        whereText(context));
  else if (properties != make)
    report.fail(std::string("exports ") + (properties ? "getModuleProperties without makeModule"
                                                      : "makeModule without getModuleProperties"),
                whereText(context));
  else if (!legacy && !properties)
    report.fail("exports neither main nor getModuleProperties and makeModule", whereText(context));
  else
    report.note(legacy ? "a legacy library: created through main"
                       : "created through getModuleProperties and makeModule");

  std::vector<std::string> all, others;
  int entryPoints = 0;
  for (const ExportedSymbol& symbol : linkage.exports) {
    all.push_back(symbol.name);
    // Compares text, not pointers, since symbol.name is a std::string.
    const bool entry = std::find(std::begin(kEntryPointNames), std::end(kEntryPointNames), symbol.name) !=
                       std::end(kEntryPointNames);
    if (entry) {
      ++entryPoints;
      // The presence test above goes by name alone, so a data object called makeModule would
      // satisfy it; it is caught here.
      if (!symbol.isCode)
        report.fail("the export " + symbol.name + " is not a function in the library's code",
                    whereText(context));
    } else if (const char* entryPoint = lookAlikeOf(symbol.name)) {
      // Fails even when the exact name is exported as well, because lookAlikeOf judges each name
      // on its own.
      report.fail("exports \"" + symbol.name + "\", which a host could take for " + entryPoint,
                  whereText(context));
    } else {
      others.push_back(symbol.name);
    }
  }
  report.figure("entry points exported", entryPoints);
  report.figure("other exports", static_cast<double>(others.size()));
  report.note("exports: " + (all.empty() ? std::string("nothing") : joined(all)));
  // These have no name to compare, so they are only counted.
  if (linkage.ordinalOnlyExports > 0)
    report.note(std::to_string(linkage.ordinalOnlyExports) + " exports by ordinal only");
}

void checkImports(const CheckContext& context, const LibraryLinkage& linkage, CheckReport& report) {
  std::vector<std::string> listed;
  int functions = 0;
  for (const ImportedLibrary& library : linkage.imports) {
    const std::string why = whyNotSystemLibrary(library.name, linkage.windows);
    // Tested before the general refusal, so a sanitizer's runtime gives a warning even when
    // whyNotSystemLibrary also has an objection to it.
    if (!linkage.windows && isSanitizerRuntime(library.name))
      report.warn("needs " + library.name + ", a sanitizer's runtime: a debugging build, not one to ship",
                  whereText(context));
    else if (!why.empty())
      report.fail("needs " + library.name + ", " + why, whereText(context));
    // A count of 0, which the ELF reader gives for each library, leaves the bare name.
    listed.push_back(library.functions > 0
                         ? library.name + " (" + std::to_string(library.functions) + " functions)"
                         : library.name);
    functions += library.functions;
  }
  report.note("needs: " + (listed.empty() ? std::string("nothing") : joined(listed)));
  report.figure("libraries needed", static_cast<double>(linkage.imports.size()));
  // An ELF file's per-library counts would add up to 0, so its total of undefined symbols is
  // reported instead; that total includes data as well as functions.
  if (linkage.windows)
    report.figure("functions imported", functions);
  else
    report.figure("symbols imported", linkage.undefinedSymbols);
}

}  // namespace

void checkExports(const CheckContext& context, CheckReport& report) {
  LibraryLinkage linkage;
  std::string error;
  // Without a readable file there is nothing to judge, so this failure stands alone.
  if (!readLibraryLinkage(context.libraryPath, linkage, &error))
    return report.fail(error, whereText(context));
  report.note(linkage.format);
  // Problems found by the reader do not end the check: the entry points and imports are still
  // judged on what was collected, so one damaged table can lead to several failures, such as a
  // missing entry point after an unreadable symbol table.
  for (const std::string& problem : linkage.problems) report.fail(problem, whereText(context));
  checkEntryPoints(context, linkage, report);
  checkImports(context, linkage, report);
}

}  // namespace validate
