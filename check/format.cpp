// What lsqfit-check prints for a file: compiler-style lines for the findings, which
// editors and CI annotate, then the summary.
#include <string>

#include "lsqfit/check.h"
#include "tokens.h"

namespace lsqfit::check {

namespace {

std::string Where(const Place& place) { return std::to_string(place.line) + ":" + std::to_string(place.column); }

}  // namespace

// Builds the whole text in memory and prints nothing. The summary follows even when there are no
// findings, so the result is never empty.
std::string Format(const Result& result, std::string_view fileName) {
  const std::string name(fileName);
  std::string out;
  for (const Finding& f : result.findings) {
    // A finding and its notes share one place prefix, so each line can be read alone, as in
    // "data.txt:3:7: note: ...".
    const std::string at = name + ":" + std::to_string(f.line) + ":" + std::to_string(f.column) + ": ";
    out += at + SeverityName(f.severity) + ": " + f.message + " [" + KindId(f.kind) + "]\n";
    out += at + "note: " + f.fix + "\n";
    if (!f.command.empty()) out += at + "note: command: " + f.command + "\n";
  }

  const Summary& s = result.summary;
  const std::string head = name + ": ";
  if (s.count) {
    out += head + "count " + Quoted(s.count->text) + " at " + Where(*s.count) + ", N = " + std::to_string(s.n) + "\n";
  } else {
    out += head + "no count, N = 0\n";
  }
  // Only exactly 1 takes the singular, so none gives "0 values". The line stays open here; the
  // part about 2N ends it.
  out += head + std::to_string(s.valuesFound) + (s.valuesFound == 1 ? " value" : " values") +
         " after the count's line";
  if (s.endOfDataMark) out += " (up to the byte 1Ah at " + Where(*s.endOfDataMark) + ")";
  out += s.valuesNeeded > 0 ? "; the run reads 2N = " + std::to_string(s.valuesNeeded) + "\n"
                            : "; the run reads none\n";
  out += head + "the run ends with status " + std::to_string(s.status);
  // After status 0 the report line is empty and the sentence stops at the number. A failing run
  // need not have a token to blame, so the cause is tested separately.
  if (!s.reportLine.empty()) {
    out += ", \"" + s.reportLine + "\": " + s.meaning;
    if (s.cause) out += "; the token at " + Where(*s.cause) + " is " + Quoted(s.cause->text);
  }
  out += "\n";
  if (!s.reportLines.empty()) {
    out += head + "report:";
    for (const std::string& line : s.reportLines) out += " " + line;
    out += "\n";
  }
  if (!s.hidden.empty()) {
    out += head + "exact values:";
    for (std::size_t i = 0; i < s.hidden.size(); ++i) {
      // The first item follows the colon after a space, later ones after a comma: "exact values: a
      // = 1, b = 2".
      out += (i > 0 ? ", " : " ") + s.hidden[i].name + " = " + s.hidden[i].exact;
    }
    out += "\n";
  }
  return out;
}

}  // namespace lsqfit::check
