/*
 * Turns a report into tagged lines and replays such lines into another report through its own
 * methods, the first field of each line choosing the method and a closing end line proving that
 * nothing was cut off.
 */
#include "report_wire.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace validate {
namespace {

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash that ends the text has no partner and is kept as it stands.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
  }
  return out;
}

std::vector<std::string> fields(const std::string& line) {
  // Starting with one empty field means that even a blank line has an f[0] to test.
  std::vector<std::string> out(1);
  for (char c : line) {
    if (c == '\t')
      out.emplace_back();
    else
      out.back() += c;
  }
  // Unescaping must follow the split: a tab restored earlier from backslash and t would cut its
  // field in two.
  for (std::string& f : out) f = unescaped(f);
  return out;
}

}  // namespace

std::string encodeReport(const CheckReport& report) {
  std::ostringstream out;
  // 17 significant digits are enough for strtod to give back the same finite double.
  out.precision(17);
  for (const Fault& f : report.failures)
    out << "fail\t" << escaped(f.what) << '\t' << escaped(f.where) << '\n';
  for (const Fault& f : report.warnings)
    out << "warn\t" << escaped(f.what) << '\t' << escaped(f.where) << '\n';
  for (const std::string& n : report.notes) out << "note\t" << escaped(n) << '\n';
  for (const Figure& f : report.figures)
    out << "figure\t" << escaped(f.name) << '\t' << f.value << '\t' << escaped(f.unit) << '\n';
  if (!report.skipReason.empty()) out << "skip\t" << escaped(report.skipReason) << '\n';
  out << "end\n";
  return out.str();
}

// Entries are added as they are read, so a false result can leave the report partly filled.
bool decodeReport(const std::string& text, CheckReport& report) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = fields(line);
    if (f[0] == "end") return true;
    if (f[0] == "fail" && f.size() == 3)
      report.fail(f[1], f[2]);
    else if (f[0] == "warn" && f.size() == 3)
      report.warn(f[1], f[2]);
    else if (f[0] == "note" && f.size() == 2)
      report.note(f[1]);
    else if (f[0] == "skip" && f.size() == 2)
      report.skip(f[1]);
    else if (f[0] == "figure" && f.size() == 4)
      report.figure(f[1], std::strtod(f[2].c_str(), nullptr), f[3]);
    else
      return false;
  }
  return false;
}

}  // namespace validate
