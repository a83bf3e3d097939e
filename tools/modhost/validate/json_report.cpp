/*
 * Turns a finished run into one JSON text, nested as libraries, their checks, and each check's
 * faults, notes and figures. toJson lays the text out by hand in a single stream; strings go
 * through quoted and floating-point values through number, so escaping and non-finite values are
 * each handled in one place.
 */
#include "json_report.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace validate {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  // Unsigned, so bytes from 0x80 up cannot turn negative and land in the control-character branch;
  // they are copied unchanged, which leaves UTF-8 text intact.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

namespace {

// JSON has no NaN or infinity: those figures are written as strings.
std::string number(double value) {
  if (!std::isfinite(value)) return quoted(std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf");
  std::ostringstream out;
  // Ten significant digits: a third comes out as 0.3333333333, and whole numbers of up to ten
  // digits keep every digit.
  out.precision(10);
  out << value;
  return out.str();
}

// Ends with a comma, so another member has to follow the list; toJson writes the notes after the
// warnings.
void faults(std::ostringstream& out, const char* name, const std::vector<Fault>& list) {
  out << "        " << quoted(name) << ": [";
  for (size_t i = 0; i < list.size(); ++i)
    out << (i ? ", " : "") << "{\"what\": " << quoted(list[i].what)
        << ", \"where\": " << quoted(list[i].where) << "}";
  out << "],\n";
}

}  // namespace

std::string toJson(const RunResult& run) {
  std::ostringstream out;
  out << "{\n  \"seed\": " << run.seed << ",\n  \"strictness\": " << run.strictness
      << ",\n  \"libraries\": [";
  for (size_t l = 0; l < run.libraries.size(); ++l) {
    const LibraryResult& library = run.libraries[l];
    // The separator goes before each element except the first, so the last one leaves no trailing
    // comma, which JSON forbids.
    out << (l ? "," : "") << "\n  {\n    \"path\": " << quoted(library.path) << ",\n    \"checks\": [";
    for (size_t c = 0; c < library.checks.size(); ++c) {
      const CheckResult& check = library.checks[c];
      const CheckReport& report = check.outcome.report;
      out << (c ? "," : "") << "\n      {\n        \"name\": " << quoted(check.check) << ",\n";
      out << "        \"passed\": " << (report.passed() ? "true" : "false") << ",\n";
      out << "        \"skipped\": " << (report.skipped() ? "true" : "false") << ",\n";
      if (report.skipped()) out << "        \"skip_reason\": " << quoted(report.skipReason) << ",\n";
      out << "        \"crashed\": " << (check.outcome.crashed ? "true" : "false") << ",\n";
      out << "        \"timed_out\": " << (check.outcome.timedOut ? "true" : "false") << ",\n";
      out << "        \"seconds\": " << number(check.outcome.seconds) << ",\n";
      faults(out, "failures", report.failures);
      faults(out, "warnings", report.warnings);
      out << "        \"notes\": [";
      for (size_t i = 0; i < report.notes.size(); ++i) out << (i ? ", " : "") << quoted(report.notes[i]);
      out << "],\n        \"figures\": [";
      for (size_t i = 0; i < report.figures.size(); ++i)
        out << (i ? "," : "") << "\n          {\"name\": " << quoted(report.figures[i].name)
            << ", \"value\": " << number(report.figures[i].value)
            << ", \"unit\": " << quoted(report.figures[i].unit) << "}";
      // Without figures the bracket closes on the same line, giving [].
      out << (report.figures.empty() ? "]" : "\n        ]") << "\n      }";
    }
    out << "\n    ]\n  }";
  }
  out << "\n  ]\n}\n";
  return out.str();
}

}  // namespace validate
