// The findings for a data file: the program runs on its bytes in memory, and each rule
// holds what the run read against what the file holds.  Every rule is simple and says
// what it assumes; the man page lists them.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>

#include "layout.h"
#include "lsqfit/check.h"
#include "numbers.h"
#include "outcome.h"
#include "tokens.h"

namespace lsqfit::check {

namespace {

// 40 significant bits hold 12 decimal digits: 2^40 is about 1.1e12.
constexpr int KeptDigits = 12;
// The conditioning rule fires when the sums lose 4 of those digits or more:
// N*SumX2/Det, the factor by which Det = N*SumX2 - SumX^2 cancels, of 10^4 or more.
constexpr double IllConditionedRatio = 1e4;
// A result whose printed text shows fewer significant digits than this hides its value.
constexpr std::size_t MinShownDigits = 3;
// The rounding noise of the fit: 16 units in the last place of its largest number, each
// 2^-39 of it (40 significant bits).  A result below its noise is the noise.
constexpr double NoiseRelative = 0x1p-35;
// The program refuses at most one token per run; a file has at most 2*100 values and a
// count to refuse, so this many runs find every refused token.
constexpr std::size_t MaxRefusalRuns = 2 * MaxPoints + 1;
// How many values of Y and X the columns rule shows of each.
constexpr std::size_t ShownValues = 4;

// The run-time codes and locations the rules tell apart are the program's own (codes.h,
// locations.h).  The steps of SumX, SumX2 and Det use X alone, that of SumY Y alone.
// The radixes of a count: decimal digits, or "$" and hexadecimal ones.
constexpr int Decimal = 10;
constexpr int Hexadecimal = 16;

// What the rules share about the file and its run.

struct Context {
  std::string_view bytes;
  std::string fileName;  // for commands, quoted for the shell
  const RunResult& run;
  LineIndex lines;
  Encoding encoding = Encoding::Bytes;
  std::size_t dataEnd = 0;  // the first byte 1Ah, or the file's end
  bool countValid = false;  // the file holds a count and the run took it
  std::size_t countEnd = 0;
  bool countLineSwallowed = false;  // the count's line ran on past line ends without a CR
  bool countLineNumbers = false;    // numbers after the count on its line
  std::vector<Span> values;         // tokens after the count's line, up to dataEnd
  std::vector<Finding> findings;
};

// The bytes of a stretch of the file.
std::string Text(const Context& c, Span span) { return std::string(c.bytes.substr(span.offset, span.length)); }

// "LINE:COLUMN" of an offset.
std::string PlaceText(const Context& c, std::size_t offset) {
  return std::to_string(c.lines.Line(offset)) + ":" + std::to_string(c.lines.Column(offset));
}

// "1 value", "2 values".
std::string Count(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Adds a finding at `offset`, placed by line and column.
void Add(Context& c, Kind kind, std::size_t offset, std::string message, std::string fix, std::string command = "",
         Severity severity = Severity::Warning) {
  c.findings.push_back({kind, severity, offset, c.lines.Line(offset), c.lines.Column(offset), std::move(message),
                        std::move(fix), std::move(command)});
}

// The name quoted for a POSIX shell when it holds anything but plain characters.
std::string ShellWord(std::string_view name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
           ch == '_' || ch == '/' || ch == '-' || ch == '+' || ch == ',';
  });
  std::string word = plain ? std::string(name) : "'";
  if (!plain) {
    for (const char ch : name) word += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    word += "'";
  }
  return name.substr(0, 1) == "-" ? "./" + word : word;
}

// "the run ends with status S".
std::string StatusText(const RunResult& run) { return "the run ends with status " + std::to_string(run.status); }

// The report's equation line, without its line end; empty when the run wrote none.
std::string EquationLine(const RunResult& run) {
  const std::size_t at = run.report.find("\r\ny=");
  if (at == std::string::npos) return "";
  return run.report.substr(at + 2, run.report.find('\r', at + 2) - at - 2);
}

// What the mended copy (--fix) gives, for the fixes that it makes.
std::string MendedOutcome(std::string_view bytes) {
  const Mended mended = Mend(bytes);
  const RunResult run = RunOnBytes(mended.bytes.data(), mended.bytes.size());
  return "; so mended, " + StatusText(run);
}

// The command that writes the mended copy of the file.
std::string FixCommand(const Context& c) { return "lsqfit-check --fix OUT " + c.fileName; }

// --- Encoding and line ends -----------------------------------------------------------

// Returns false when the file is UTF-16: its bytes then mean nothing to the other rules.
bool CheckEncoding(Context& c) {
  if (IsUtf16(c.encoding)) {
    const bool littleEndian = LittleEndian(c.encoding);
    const bool mark = HasByteOrderMark(c.encoding);
    std::string message = std::string("the file is UTF-16 (") + (littleEndian ? "little" : "big") + "-endian, " +
                          (mark ? "with" : "without") +
                          " a byte-order mark), as Notepad's \"Unicode\" saves it; the program reads 8-bit text, ";
    message += mark ? "so the byte-order mark makes the count invalid"
                    : "so it takes the NUL byte beside each character for a separator, and each character for a "
                      "number of its own (it reads N = " + std::to_string(c.run.n) + ")";
    const std::string from = mark ? "UTF-16" : littleEndian ? "UTF-16LE" : "UTF-16BE";
    Add(c, Kind::Utf16, 0, message,
        "save it as \"ANSI\" or \"UTF-8\" (not \"UTF-8 with BOM\" or \"Unicode\"), or write a mended copy with " +
            FixCommand(c) + MendedOutcome(c.bytes),
        "iconv -f " + from + " -t UTF-8 " + c.fileName + " > " + c.fileName + ".new && mv " + c.fileName + ".new " +
            c.fileName);
    return false;
  }
  if (c.encoding == Encoding::Utf8Bom) {
    Add(c, Kind::Utf8Bom, 0,
        "the file starts with a UTF-8 byte-order mark (EF BB BF), as Notepad's \"UTF-8 with BOM\" saves it; the "
        "program takes it for the start of the count, which is then invalid",
        "save it as \"UTF-8\" or \"ANSI\", or remove the mark" + MendedOutcome(c.bytes),
        "sed -i '1s/^\\xEF\\xBB\\xBF//' " + c.fileName);
  }
  return true;
}

// LF alone at the end of the count's line, where it matters; mixed line ends, where not.
void CheckLineEnds(Context& c) {
  const std::vector<LineEnd> ends = LineEnds(c.bytes, c.dataEnd);
  if (ends.empty()) return;
  const std::string command = "sed -i 's/\\r*$/\\r/' " + c.fileName;
  const std::string fix = "end every line with CR LF: unix2dos " + c.fileName + ", or " + FixCommand(c);
  if (c.countValid) {
    const auto first = std::find_if(ends.begin(), ends.end(), [&](const LineEnd& e) { return e.offset >= c.countEnd; });
    // The count's line runs on past an LF alone; it matters when tokens lie beyond it.
    const std::size_t lostBeyond =
        first != ends.end() && first->kind == LineEndKind::Lf ? Words(c.bytes, first->offset, c.run.valuesStart, 0).size() : 0;
    if (lostBeyond > 0) {
      c.countLineSwallowed = true;
      const std::size_t lost = Words(c.bytes, c.countEnd, c.run.valuesStart, 0).size();
      const auto cr = std::find_if(first, ends.end(), [](const LineEnd& e) { return e.kind != LineEndKind::Lf; });
      if (cr == ends.end()) {
        std::string message =
            "lines end with LF alone, as Linux and macOS write them; the program ends the count's line only at a "
            "CR, so it takes the whole file" +
            std::string(c.dataEnd < c.bytes.size() ? " (up to the byte 1Ah)" : "") +
            " for the count's line: the " + Count(lost, "token", "tokens") +
            " after the count are never read, and every value reads as zero";
        Add(c, Kind::LfLineEnds, first->offset, message, fix + MendedOutcome(c.bytes), command);
      } else {
        const std::size_t crLine = c.lines.Line(cr->offset);
        const std::size_t nextLine = c.lines.Line(first->offset) + 1;
        const std::string lines = nextLine == crLine ? "line " + std::to_string(crLine)
                                                     : "lines " + std::to_string(nextLine) + " to " + std::to_string(crLine);
        Add(c, Kind::MixedLineEnds, first->offset,
            "the count's line ends with LF alone; the program ends it only at the first CR, at the end of line " +
                std::to_string(crLine) + ", so the " + Count(lostBeyond, "token", "tokens") + " on " + lines +
                (lostBeyond == 1 ? " is" : " are") + " never read",
            fix + MendedOutcome(c.bytes), command);
      }
      return;
    }
  }
  const auto other = std::find_if(ends.begin(), ends.end(), [&](const LineEnd& e) { return e.kind != ends[0].kind; });
  if (other != ends.end()) {
    Add(c, Kind::MixedLineEnds, other->offset,
        "line ends are mixed: line " + std::to_string(c.lines.Line(ends[0].offset)) + " ends with " +
            LineEndName(ends[0].kind) + ", line " + std::to_string(c.lines.Line(other->offset)) + " with " +
            LineEndName(other->kind) +
            "; the program reads them alike here, as separators between values (only the count's line needs a CR)",
        fix, command, Severity::Note);
  }
}

// --- The count ------------------------------------------------------------------------

// The count's value as its text writes it, before the program keeps its low 16 bits:
// decimal digits, or "$" and at most 8 hexadecimal digits as a 32-bit two's-complement
// number; empty when the text is neither.
std::optional<std::int64_t> CountValue(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  const bool hex = !text.empty() && text[0] == '$';
  if (hex) text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, hex ? Hexadecimal : Decimal);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  std::int64_t count = hex ? std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(value))}
                           : static_cast<std::int64_t>(value);
  return negative ? -count : count;
}

// The count: none, N out of 1 to 100 or not the count as written, N = 1 or 2, a count
// cut at its limit, and numbers after it on its line.
void CheckCount(Context& c) {
  const RunResult& run = c.run;
  if (!run.countToken) {
    const std::size_t at = c.dataEnd < c.bytes.size() ? c.dataEnd : 0;
    const std::string why = c.bytes.empty()                  ? "it is empty"
                            : c.dataEnd < c.bytes.size()     ? "the byte 1Ah at " + PlaceText(c, at) + " ends the data before it"
                                                             : "it holds only blanks and line ends";
    Add(c, Kind::NoCount, at, "the file holds no count (" + why + "): N reads as 0, no value is read, and the fit "
        "divides by zero",
        "write the number of points first, then the values of Y, then those of X");
    return;
  }
  if (!c.countValid) return;
  const Token& count = *run.countToken;
  const std::string text = Quoted(count.text);
  const int n = run.n;
  const std::optional<std::int64_t> value = CountValue(count.text);
  const bool wrapped = value && *value != n;
  const std::string taken =
      wrapped ? " is taken by its low 16 bits as N = " + std::to_string(n) : " gives N = " + std::to_string(n);
  const std::size_t found = c.values.size();
  const std::string likely = found % 2 == 0 && found >= 2 && found / 2 <= MaxPoints
                                 ? " (the file holds " + std::to_string(found) + " values: " +
                                       std::to_string(found / 2) + " points?)"
                                 : "";
  if (n <= 0) {
    Add(c, Kind::CountNotPositive, count.offset,
        "the count " + text + taken + ": the program reads no value, and a fit of no points divides by zero",
        "write the number of points, 1 to 100" + likely);
  } else if (n > MaxPoints) {
    Add(c, Kind::CountAboveCapacity, count.offset,
        "the count " + text + taken + ", above 100, the most points the program holds: the run stops before it "
        "reads a value",
        "fit at most 100 points at a time" + likely);
  } else {
    if (wrapped) {
      Add(c, Kind::CountWrapped, count.offset, "the count " + text + taken,
          "write the number of points, 1 to 100" + likely);
    }
    if (n == 1) {
      Add(c, Kind::OnePoint, count.offset, "N = 1: one point gives no line, and the fit divides by zero",
          "a line needs at least two points, its variances three");
    }
    if (n == 2) {
      Add(c, Kind::TwoPoints, count.offset,
          "N = 2: two points give the line through them, but no variances: So2 divides by N - 2 = 0, and the run "
          "stops after the equation",
          "the variances need at least three points");
    }
  }
  if (count.text.size() == CountTokenLimit && c.countEnd < c.bytes.size() &&
      IsTokenByte(static_cast<unsigned char>(c.bytes[c.countEnd]))) {
    Add(c, Kind::SplitToken, count.offset,
        "the count is a run of characters longer than 32: the program takes its first 32 characters for the count "
        "and skips the rest with the count's line",
        "write the count without leading zeros");
  }
  if (!c.countLineSwallowed) {
    const std::vector<Span> rest = Words(c.bytes, c.countEnd, run.valuesStart, 0);
    if (!rest.empty() && ParseDecimalText(Text(c, rest[0]))) {
      c.countLineNumbers = true;
      Add(c, Kind::ValuesOnCountLine, rest[0].offset,
          "the count's line goes on with " + Count(rest.size(), "more token", "more tokens") + " from " +
              Quoted(Text(c, rest[0])) + " on: the program skips the rest of the count's line, so they are never read",
          "put the values on the lines after the count's line; only words belong after the count");
    }
  }
}

// --- The values against the count ---------------------------------------------------------

// The values against 2N (fewer, more, a 1Ah that hides some), and x y columns.
void CheckValueCount(Context& c) {
  const int n = c.run.n;
  if (!c.countValid || n < 1 || n > MaxPoints || c.countLineSwallowed) return;
  // A refused value may be two values joined (by a comma, say): mending it changes the
  // count of values, so the count is held against the values only once all are read.
  if (c.run.code == CodeInvalidNumber) return;
  const std::size_t points = static_cast<std::size_t>(n);
  const std::size_t needed = 2 * points;
  const std::size_t found = c.values.size();
  const std::size_t count = c.run.countToken->offset;
  const std::string asCount = found % 2 == 0 && found >= 2 && found / 2 <= MaxPoints
                                  ? "if the file holds " + std::to_string(found / 2) + " points, make the count " +
                                        std::to_string(found / 2)
                                  : "";
  const std::string head = "N = " + std::to_string(n) + " needs " + std::to_string(needed) + " values, ";
  if (found < needed && !c.countLineNumbers) {
    std::string message = head + "but the file holds " + std::to_string(found) + " after the count's line" +
                          (c.dataEnd < c.bytes.size() ? " (up to the byte 1Ah)" : "") + ": ";
    if (found > points) {
      message += "Y takes the first " + std::to_string(points) + " (the last of them at " +
                 PlaceText(c, c.values[points - 1].offset) + "), so X[1] is read from " +
                 PlaceText(c, c.values[points].offset) + " (value " + std::to_string(points + 1) + "), and the last " +
                 Count(needed - found, "value of X reads", "values of X read") + " as zero";
    } else {
      message += "Y[" + std::to_string(found + 1) + "] to Y[" + std::to_string(points) + "] and every X read as zero";
    }
    Add(c, Kind::FewerValues, count, message,
        asCount.empty() ? "add the missing values, or correct the count" : asCount + "; else add the missing values");
  }
  if (found > needed) {
    Add(c, Kind::MoreValues, count,
        head + "but the file holds " + std::to_string(found) + " after the count's line: X[1] is read from " +
            PlaceText(c, c.values[points].offset) + " (value " + std::to_string(points + 1) + "), and the " +
            Count(found - needed, "value", "values") + " from " + PlaceText(c, c.values[needed].offset) +
            (found - needed == 1 ? " is" : " on are") + " never read",
        asCount.empty() ? "correct the count, or remove the values it does not cover" : asCount);
  }
  if (c.dataEnd < c.bytes.size()) {
    const std::vector<Span> after = Words(c.bytes, c.dataEnd + 1, c.bytes.size(), 0);
    if (!after.empty()) {
      std::string message = "the byte 1Ah (Ctrl-Z) ends the data: the program never reads the " +
                            Count(after.size(), "token", "tokens") + " after it";
      if (found < needed) message += ", and the " + Count(needed - found, "value", "values") + " still due read as zero";
      Add(c, Kind::EndOfDataMark, c.dataEnd, message, "remove the byte 1Ah", "sed -i 's/\\x1A//g' " + c.fileName);
    }
  }
  if (points >= 3 && found == needed) {
    std::vector<std::size_t> perLine;  // values on each line that holds any, in order
    std::size_t lastLine = 0;
    for (const Span& value : c.values) {
      const std::size_t line = c.lines.Line(value.offset);
      if (perLine.empty() || line != lastLine) perLine.push_back(0);
      ++perLine.back();
      lastLine = line;
    }
    const bool columns = perLine.size() == points &&
                         std::all_of(perLine.begin(), perLine.end(), [](std::size_t k) { return k == 2; });
    if (columns) {
      // The values from[0..points) as a list, the first ShownValues of them.
      const auto list = [&](std::size_t from) {
        std::string text;
        for (std::size_t i = 0; i < points && i < ShownValues; ++i) text += (i > 0 ? ", " : "") + Text(c, c.values[from + i]);
        return text + (points > ShownValues ? ", ..." : "");
      };
      // Read as the columns x y suggest: the second of each line Y, the first X.
      std::string rows(c.bytes.substr(0, c.run.valuesStart));
      for (const std::size_t column : {std::size_t{1}, std::size_t{0}}) {
        for (std::size_t i = 0; i < points; ++i) rows += (i > 0 ? " " : "") + Text(c, c.values[2 * i + column]);
        rows += "\r\n";
      }
      const std::string equation = EquationLine(RunOnBytes(rows.data(), rows.size()));
      const std::string effect = equation.empty() ? "" : " (read so, the program gives " + equation + ")";
      Add(c, Kind::XyColumns, c.values[0].offset,
          "the values stand in " + std::to_string(points) +
              " lines of two, like x y columns, but the program reads all " + std::to_string(points) +
              " values of Y first, then all of X: it takes Y = " + list(0) + " and X = " + list(points),
          "if the first column is x and the second y, write all Y on one line and all X on the next" + effect,
          "tr -d '\\r' < " + c.fileName +
              " | awk 'NR == 1 { printf \"%s\\r\\n\", $0; next } NF == 2 { x[++n] = $1; y[n] = $2 } END { for (i = 1; "
              "i <= n; i++) printf \"%s%s\", y[i], (i < n ? \" \" : \"\\r\\n\"); for (i = 1; i <= n; i++) printf "
              "\"%s%s\", x[i], (i < n ? \" \" : \"\\r\\n\") }' > " +
              c.fileName + ".new && mv " + c.fileName + ".new " + c.fileName);
    }
  }
}

// --- Tokens -----------------------------------------------------------------------------

// Adds the finding for the first of `places` (offsets of tokens of one kind), saying how
// many more there are and where the last is.
void AddGrouped(Context& c, Kind kind, const std::vector<std::size_t>& places, const std::string& message,
                const std::string& like, const std::string& fix, const std::string& command = "",
                Severity severity = Severity::Warning) {
  if (places.empty()) return;
  std::string text = message;
  if (places.size() > 1) {
    text += " (and " + std::to_string(places.size() - 1) + " more " + like + ", the last at " +
            PlaceText(c, places.back()) + ")";
  }
  Add(c, kind, places.front(), text, fix, command, severity);
}

// Every token the program refuses: after each refusal the token is blanked out (a "0"
// and blanks, so that every other token keeps its place) and the program runs again.
void CheckRefusedTokens(Context& c) {
  if (c.run.code != CodeInvalidNumber || !c.run.invalidToken) return;
  if (c.encoding == Encoding::Utf8Bom && IsLocation(c.run.location, At::ReadCount)) return;  // the mark's finding says it
  struct Refused {
    Token token;
    std::string name;
    bool isCount;
  };
  std::vector<Refused> refused;
  std::string bytes(c.bytes);
  RunResult run = c.run;
  for (std::size_t attempt = 0; attempt < MaxRefusalRuns; ++attempt) {
    if (run.code != CodeInvalidNumber || !run.invalidToken || run.invalidToken->text.empty()) break;
    const Token& token = *run.invalidToken;
    const bool isCount = IsLocation(run.location, At::ReadCount);
    const bool inX = IsLocation(run.location, At::ReadX);
    const std::string name =
        isCount ? "the count" : (inX ? "X[" + std::to_string(run.x.size() + 1) : "Y[" + std::to_string(run.y.size() + 1)) + "]";
    refused.push_back({token, name, isCount});
    if (isCount) break;
    bytes.replace(token.offset, token.text.size(), "0" + std::string(token.text.size() - 1, ' '));
    run = RunOnBytes(bytes.data(), bytes.size());
  }
  std::vector<Cause> each;
  for (const Refused& r : refused) {
    const std::size_t at = r.token.offset;
    const bool splitRest = at > 0 && IsTokenByte(static_cast<unsigned char>(c.bytes[at - 1]));
    each.push_back(RefusalCause(r.token.text, r.isCount, splitRest, c.fileName));
  }
  // A comma before three digits ("2,500") is a decimal comma or a thousands separator:
  // the file's other commas tell which, when they do.
  bool decimal = false, thousands = false;
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const bool ambiguous = AmbiguousComma(refused[i].token.text);
    decimal = decimal || (each[i].kind == Kind::DecimalComma && !ambiguous);
    thousands = thousands || each[i].kind == Kind::ThousandsSeparator;
  }
  for (std::size_t i = 0; i < refused.size(); ++i) {
    if (!AmbiguousComma(refused[i].token.text) || decimal) continue;
    each[i] = thousands ? ThousandsCause(c.fileName) : AmbiguousCommaCause(c.fileName);
  }
  std::vector<Kind> kinds;
  std::vector<std::vector<std::size_t>> places;
  std::vector<std::string> first;
  std::vector<Cause> causes;
  for (std::size_t i = 0; i < refused.size(); ++i) {
    const Refused& r = refused[i];
    const std::size_t at = r.token.offset;
    Cause cause = each[i];
    const auto known = std::find(kinds.begin(), kinds.end(), cause.kind);
    if (known == kinds.end()) {
      kinds.push_back(cause.kind);
      places.push_back({at});
      first.push_back(r.name + " " + Quoted(r.token.text) + " " + cause.message + ", so the program refuses it (code 106)");
      causes.push_back(std::move(cause));
    } else {
      places[static_cast<std::size_t>(known - kinds.begin())].push_back(at);
    }
  }
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    // Each refused token would stop the run by itself.
    AddGrouped(c, kinds[k], places[k], first[k], "like it", causes[k].fix, causes[k].command, Severity::Error);
  }
}

// A value the run read, with its token and its name ("Y[3]").
struct ReadValue {
  const Token* token;
  double value;
  std::string name;
};

// The values the run read, Y then X.
std::vector<ReadValue> ValuesRead(const RunResult& run) {
  std::vector<ReadValue> read;
  for (std::size_t i = 0; i < run.y.size() && i < run.yTokens.size(); ++i) {
    read.push_back({&run.yTokens[i], run.y[i], "Y[" + std::to_string(i + 1) + "]"});
  }
  for (std::size_t i = 0; i < run.x.size() && i < run.xTokens.size(); ++i) {
    read.push_back({&run.xTokens[i], run.x[i], "X[" + std::to_string(i + 1) + "]"});
  }
  return read;
}

// The values the run read: cut at 64 characters, more digits than the program keeps,
// read as zero.
void CheckValuesRead(Context& c) {
  std::vector<std::size_t> split, digits, zero;
  std::string splitFirst, digitsFirst, zeroFirst;
  for (const ReadValue& v : ValuesRead(c.run)) {
    const Token& token = *v.token;
    if (token.text.empty()) continue;
    const std::size_t end = token.offset + token.text.size();
    if (token.text.size() == ValueTokenLimit && end < c.bytes.size() &&
        IsTokenByte(static_cast<unsigned char>(c.bytes[end]))) {
      std::size_t run = end;
      while (run < c.bytes.size() && IsTokenByte(static_cast<unsigned char>(c.bytes[run]))) ++run;
      if (split.empty()) {
        splitFirst = v.name + " is a run of " + std::to_string(run - token.offset) +
                     " characters without a separator, longer than a token's 64: the program reads its first 64 as " +
                     v.name + " and the rest as the next value";
      }
      split.push_back(token.offset);
    }
    const std::optional<DecimalText> d = ParseDecimalText(token.text);
    if (!d) continue;
    if (d->significantDigits > static_cast<std::size_t>(KeptDigits)) {
      if (digits.empty()) {
        digitsFirst = v.name + " " + Quoted(token.text) + " has " + std::to_string(d->significantDigits) +
                      " significant digits, more than the 12 the program keeps: it reads as " + Shortest(v.value);
      }
      digits.push_back(token.offset);
    }
    if (d->nonzero && v.value == 0) {
      if (zero.empty()) {
        zeroFirst = v.name + " " + Quoted(token.text) +
                    " lies below the smallest number the program holds, about 2.9e-39: it reads as zero";
      }
      zero.push_back(token.offset);
    }
  }
  AddGrouped(c, Kind::SplitToken, split, splitFirst, "like it",
             "put a blank or a line end between the values, or write the number with fewer digits");
  AddGrouped(c, Kind::TooManyDigits, digits, digitsFirst, "values with more than 12",
             "nothing to do if 12 digits are enough; the program cannot keep more");
  AddGrouped(c, Kind::ReadsAsZero, zero, zeroFirst, "like it", "scale the values (measure in a smaller unit)");
}

// --- The fit ----------------------------------------------------------------------------

// Whether the run read every X of two or more points from a token of the file.
bool AllXRead(const RunResult& run) {
  if (run.n < 2 || run.x.size() != static_cast<std::size_t>(run.n)) return false;
  return std::none_of(run.xTokens.begin(), run.xTokens.end(), [](const Token& t) { return t.text.empty(); });
}

// The least-squares line of the values read, in double precision about the mean of X
// (the form in which the sums do not cancel): a, b and the cancellation factor
// N*SumX2/Det = 1 + N*mean^2/Sxx of the program's sums.
struct ReferenceFit {
  double a = 0, b = 0, ratio = 0, mean = 0;
};

// The reference fit; empty when the X do not spread (or the sums pass doubles).
std::optional<ReferenceFit> FitReference(const std::vector<double>& x, const std::vector<double>& y) {
  const auto n = static_cast<double>(x.size());
  double sumX = 0, sumY = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sumX += x[i];
    sumY += y[i];
  }
  const double meanX = sumX / n, meanY = sumY / n;
  double sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - meanX) * (x[i] - meanX);
    sxy += (x[i] - meanX) * (y[i] - meanY);
  }
  if (sxx == 0 || !std::isfinite(sxx) || !std::isfinite(sxy)) return std::nullopt;
  ReferenceFit fit;
  fit.b = sxy / sxx;
  fit.a = meanY - fit.b * meanX;
  fit.ratio = 1 + n * meanX * meanX / sxx;
  fit.mean = meanX;
  if (!std::isfinite(fit.ratio)) return std::nullopt;
  return fit;
}

// A round number near the mean of X: the mean rounded to a multiple of the power of ten
// at or above the spread of X, so that X minus it is about as large as the spread.
double RoundReference(const std::vector<double>& x, double mean) {
  const auto [low, high] = std::minmax_element(x.begin(), x.end());
  const double unit = std::pow(10.0, std::ceil(std::log10(*high - *low)));
  return std::round(mean / unit) * unit;
}

// The fit of the values read: every X equal, or X so far from zero against its spread
// that the sums cancel.
void CheckFit(Context& c) {
  const RunResult& run = c.run;
  if (!AllXRead(run)) return;
  const Token& firstX = run.xTokens[0];
  const bool allEqual = std::all_of(run.x.begin(), run.x.end(), [&](double x) { return x == run.x[0]; });
  if (allEqual) {
    Add(c, Kind::XAllEqual, firstX.offset,
        "every X has the value of X[1] " + Quoted(firstX.text) + ": a line needs two different X" +
            (run.status == 0 ? "; the fit's Det is a rounding error, and its results mean nothing"
                             : ", so the fit divides by zero"),
        "check that the values of X are those of the points");
    return;
  }
  if (run.y.size() != run.x.size()) return;
  const std::optional<ReferenceFit> reference = FitReference(run.x, run.y);
  if (!reference || reference->ratio < IllConditionedRatio) return;
  const int lost = std::min(static_cast<int>(std::lround(std::log10(reference->ratio))), KeptDigits);
  const int kept = std::max(KeptDigits - lost, 0);
  const double shift = RoundReference(run.x, reference->mean);
  const auto [low, high] = std::minmax_element(run.x.begin(), run.x.end());
  std::string message = "X varies little against its size (from " + Scientific(*low) + " to " + Scientific(*high) +
                        "): the fit's sums cancel about " + std::to_string(lost) + " of the 12 digits the program's "
                        "numbers hold (N*SumX2/Det is about " + Scientific(reference->ratio) + "), so a and b keep about " +
                        std::to_string(kept);
  if (run.a && run.b) {
    message += "; the program gives a = " + Scientific(*run.a) + ", b = " + Scientific(*run.b) +
               ", the same values fitted in double precision about their mean a = " + Scientific(reference->a) +
               ", b = " + Scientific(reference->b);
  }
  // The same data with the reference subtracted from every X, through the program.
  std::string shifted(c.bytes.substr(0, run.valuesStart));
  for (std::size_t i = 0; i < run.yTokens.size(); ++i) shifted += (i > 0 ? " " : "") + run.yTokens[i].text;
  shifted += "\r\n";
  for (std::size_t i = 0; i < run.x.size(); ++i) shifted += (i > 0 ? " " : "") + Shortest(run.x[i] - shift);
  shifted += "\r\n";
  const RunResult after = RunOnBytes(shifted.data(), shifted.size());
  std::string effect;
  if (after.a && after.b) {
    effect = ": the program then gives b = " + Scientific(*after.b) + " and a = " + Scientific(*after.a) +
             ", the line's value at X = " + Shortest(shift);
  }
  Add(c, Kind::IllConditioned, firstX.offset, message,
      "subtract a round number near the mean from every X, such as " + Shortest(shift) + effect);
}

// An overflow of the fit, at the largest value its step uses.
void CheckOverflow(Context& c) {
  const RunResult& run = c.run;
  if (run.code != CodeOverflow) return;
  const std::uint16_t at = LocationOffset(run.location).value_or(0);
  const bool xOnly = at <= At::SumX2Add.offset || (at >= At::DetSquare.offset && at <= At::DetDifference.offset);
  const bool yOnly = at == At::SumYAdd.offset;
  const ReadValue* largest = nullptr;
  const std::vector<ReadValue> read = ValuesRead(run);
  for (const ReadValue& v : read) {
    const bool isX = v.name[0] == 'X';
    if ((xOnly && !isX) || (yOnly && isX)) continue;
    if (largest == nullptr || std::fabs(v.value) > std::fabs(largest->value)) largest = &v;
  }
  if (largest == nullptr) return;
  Add(c, Kind::Overflow, largest->token->offset,
      "the fit overflows in " + FitStep(at).value_or("the fit") + ", a result of 2^127 (about 1.7e38) or more; the "
      "largest value it uses is " + largest->name + " " + Quoted(largest->token->text),
      "scale the values down (measure in a larger unit): their squares and products must stay below about 1.7e38");
}

// How many significant digits a number of the report shows: the digits from the first
// one that is not 0.
std::size_t ShownDigits(std::string_view printed) {
  std::size_t shown = 0;
  bool started = false;
  for (const char ch : printed) {
    if (ch < '0' || ch > '9') continue;
    started = started || ch != '0';
    if (started) ++shown;
  }
  return shown;
}

// The report's numbers: from the equation line a and |b|, from the variance lines So2,
// Sa2 and Sb2; each with the text it is printed as.
struct Printed {
  std::string name;
  std::string text;
  std::optional<double> value;
};

// The report's printed results, as far as the run wrote them.
std::vector<Printed> PrintedResults(const RunResult& run) {
  std::vector<Printed> printed;
  const std::string& report = run.report;
  const std::size_t equation = report.find("\r\ny=");
  if (equation != std::string::npos && run.a && run.b) {
    const std::size_t start = equation + 4;
    const std::string line = report.substr(start, report.find('\r', start) - start);
    std::size_t i = line.find_first_not_of(' ');
    const std::size_t aStart = i;
    if (i < line.size() && line[i] == '-') ++i;
    i = line.find_first_not_of("0123456789.", i);
    if (i != std::string::npos && i + 1 < line.size()) {
      printed.push_back({"a", line.substr(aStart, i - aStart), run.a});
      const std::size_t bStart = line.find_first_not_of(' ', i + 1);
      const std::size_t bEnd = bStart == std::string::npos ? bStart : line.find("*x", bStart);
      if (bEnd != std::string::npos) {
        printed.push_back({"b", line.substr(i, 1) + line.substr(bStart, bEnd - bStart), run.b});
      }
    }
  }
  const std::pair<const char*, std::optional<double>> variances[] = {
      {"So2", run.so2}, {"Sa2", run.sa2}, {"Sb2", run.sb2}};
  for (const auto& [name, value] : variances) {
    const std::string label = std::string("\r\n") + name + "=";
    const std::size_t at = report.find(label);
    if (at == std::string::npos || !value) continue;
    const std::size_t start = at + label.size();
    printed.push_back({name, report.substr(start, report.find('\r', start) - start), value});
  }
  return printed;
}

// The results the report prints with fewer than MinShownDigits digits while they are
// not zero, "b" without its sign character "+".
std::vector<HiddenQuantity> HiddenResults(const RunResult& run) {
  std::vector<HiddenQuantity> hidden;
  for (const Printed& p : PrintedResults(run)) {
    if (*p.value != 0 && ShownDigits(p.text) < MinShownDigits) {
      std::string text = p.text;
      if (p.name == "b" && !text.empty() && text[0] == '+') text.erase(0, 1);
      hidden.push_back({p.name, text, Scientific(*p.value)});
    }
  }
  return hidden;
}

// Whether a hidden result is more than the fit's rounding noise: a residual carries the
// noise of M, the largest of |Y|, |a| and |b*X|; so SumR2 (and with it every variance)
// is noise below N*(noise of M)^2, a below the noise of M, b when |b|*max|X| is.
bool AboveNoise(const RunResult& run, const std::string& name) {
  if (!run.a || !run.b) return true;
  double largest = std::fabs(*run.a), largestX = 0;
  for (const double y : run.y) largest = std::max(largest, std::fabs(y));
  for (const double x : run.x) {
    largest = std::max(largest, std::fabs(*run.b * x));
    largestX = std::max(largestX, std::fabs(x));
  }
  const double noise = NoiseRelative * largest;
  if (name == "a") return std::fabs(*run.a) > noise;
  if (name == "b") return std::fabs(*run.b) * largestX > noise;
  return !run.sumR2 || *run.sumR2 > static_cast<double>(run.n) * noise * noise;
}

// The hidden results that are more than the fit's rounding noise.
void CheckHiddenDigits(Context& c, const std::vector<HiddenQuantity>& all) {
  std::vector<HiddenQuantity> hidden;
  for (const HiddenQuantity& h : all) {
    if (AboveNoise(c.run, h.name)) hidden.push_back(h);
  }
  if (hidden.empty()) return;
  std::string prints, values;
  for (const HiddenQuantity& h : hidden) {
    prints += (prints.empty() ? "" : ", ") + h.name + " as " + h.printed;
    values += (values.empty() ? "" : ", ") + h.name + " = " + h.exact;
  }
  Add(c, Kind::HiddenDigits, 0,
      "the report prints " + prints + ": its fixed decimals hide " + (hidden.size() == 1 ? "the value" : "the values") +
          ", " + values,
      "read the exact values from results.txt, or scale Y (a unit 1000 times smaller multiplies a and b by 1000, "
      "the variances by a million)");
}

// --- Severity -----------------------------------------------------------------------------

// The kinds that can explain a failed run, by its code and location, most telling first.
std::vector<Kind> Explanations(const RunResult& run) {
  const std::uint16_t at = LocationOffset(run.location).value_or(0);
  switch (run.code) {
    case CodeInvalidNumber:
      return {Kind::Utf16, Kind::Utf8Bom, Kind::SplitToken, Kind::NonAscii, Kind::DecimalComma,
              Kind::ThousandsSeparator, Kind::ValueSeparator, Kind::UnitSuffix, Kind::CountNotInteger,
              Kind::OutOfRange, Kind::InvalidNumber};
    case CodeRangeCheck: return {Kind::Utf16, Kind::CountAboveCapacity};
    case CodeOverflow: return {Kind::Utf16, Kind::Overflow};
    case CodeDivisionByZero:
      if (at == At::AQuotient.offset) {
        return {Kind::Utf16, Kind::LfLineEnds, Kind::MixedLineEnds, Kind::NoCount, Kind::CountNotPositive,
                Kind::OnePoint, Kind::ValuesOnCountLine, Kind::EndOfDataMark, Kind::FewerValues, Kind::XAllEqual,
                Kind::IllConditioned};
      }
      if (at == At::So2Quotient.offset) return {Kind::Utf16, Kind::TwoPoints};
      return {Kind::Utf16};
    default: return {};
  }
}

// A failed run's first explaining finding becomes an error; when none explains it, a
// finding of its own says so.
void MarkFailure(Context& c, const Summary& summary) {
  const RunResult& run = c.run;
  if (run.status == 0) return;
  for (const Kind kind : Explanations(run)) {
    const auto found = std::find_if(c.findings.begin(), c.findings.end(), [&](const Finding& f) {
      return f.kind == kind && (kind != Kind::MixedLineEnds || f.severity != Severity::Note);
    });
    if (found != c.findings.end()) {
      found->severity = Severity::Error;
      return;
    }
  }
  Add(c, Kind::RunFails, summary.cause ? summary.cause->offset : 0,
      StatusText(run) + ": " + summary.reportLine + " " + summary.meaning, "see lsqfit-check(1) and lsqfit(1)", "",
      Severity::Error);
}

// --- Summary ------------------------------------------------------------------------------

// A token of the run, placed.
Place PlaceOf(const Context& c, const Token& token) {
  return {token.offset, c.lines.Line(token.offset), c.lines.Column(token.offset), token.text};
}

// The summary of the run: the count, the values, the outcome, the report's results.
Summary Summarise(const Context& c) {
  const RunResult& run = c.run;
  Summary s;
  if (run.countToken) s.count = PlaceOf(c, *run.countToken);
  s.n = run.n;
  s.valuesFound = c.values.size();
  s.valuesNeeded = run.n >= 1 && run.n <= MaxPoints ? 2 * static_cast<std::size_t>(run.n) : 0;
  if (c.dataEnd < c.bytes.size()) s.endOfDataMark = Place{c.dataEnd, c.lines.Line(c.dataEnd), c.lines.Column(c.dataEnd), "\x1A"};
  s.status = run.status;
  if (run.code != 0) {
    const std::size_t at = run.report.rfind("Runtime error ");
    if (at != std::string::npos) s.reportLine = run.report.substr(at, run.report.find('\r', at) - at);
    const std::size_t index = IsLocation(run.location, At::ReadX) ? run.x.size() + 1 : run.y.size() + 1;
    s.meaning = Meaning(run.code, run.location, run.n, index);
    if (run.invalidToken) {
      s.cause = PlaceOf(c, *run.invalidToken);
    } else if (run.countToken && (run.code == CodeRangeCheck || (run.code == CodeDivisionByZero && run.n <= 2))) {
      s.cause = PlaceOf(c, *run.countToken);
    }
  }
  for (const std::string_view label : {"\r\ny=", "\r\nSo2=", "\r\nSa2=", "\r\nSb2="}) {
    const std::size_t at = run.report.find(label);
    if (at != std::string::npos) {
      s.reportLines.push_back(run.report.substr(at + 2, run.report.find('\r', at + 2) - at - 2));
    }
  }
  s.hidden = HiddenResults(run);
  return s;
}

}  // namespace

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::Note: return "note";
    case Severity::Warning: return "warning";
    case Severity::Error: return "error";
  }
  return "";
}

const char* KindId(Kind kind) {
  switch (kind) {
    case Kind::Utf16: return "utf16";
    case Kind::Utf8Bom: return "utf8-bom";
    case Kind::LfLineEnds: return "lf-line-ends";
    case Kind::MixedLineEnds: return "mixed-line-ends";
    case Kind::NoCount: return "no-count";
    case Kind::CountNotPositive: return "count-not-positive";
    case Kind::CountAboveCapacity: return "count-above-capacity";
    case Kind::CountWrapped: return "count-wrapped";
    case Kind::OnePoint: return "one-point";
    case Kind::TwoPoints: return "two-points";
    case Kind::ValuesOnCountLine: return "values-on-count-line";
    case Kind::FewerValues: return "fewer-values";
    case Kind::MoreValues: return "more-values";
    case Kind::EndOfDataMark: return "end-of-data-mark";
    case Kind::XyColumns: return "xy-columns";
    case Kind::SplitToken: return "split-token";
    case Kind::DecimalComma: return "decimal-comma";
    case Kind::ThousandsSeparator: return "thousands-separator";
    case Kind::ValueSeparator: return "value-separator";
    case Kind::UnitSuffix: return "unit-suffix";
    case Kind::NonAscii: return "non-ascii";
    case Kind::CountNotInteger: return "count-not-integer";
    case Kind::OutOfRange: return "out-of-range";
    case Kind::InvalidNumber: return "invalid-number";
    case Kind::TooManyDigits: return "too-many-digits";
    case Kind::ReadsAsZero: return "reads-as-zero";
    case Kind::XAllEqual: return "x-all-equal";
    case Kind::Overflow: return "overflow";
    case Kind::IllConditioned: return "ill-conditioned";
    case Kind::HiddenDigits: return "hidden-digits";
    case Kind::RunFails: return "run-fails";
  }
  return "";
}

Result Check(std::string_view bytes, std::string_view fileName) {
  Result result;
  result.run = RunOnBytes(bytes.data(), bytes.size());
  Context c{bytes, ShellWord(fileName), result.run, LineIndex(bytes), {}, 0, false, 0, false, false, {}, {}};
  const RunResult& run = result.run;
  c.encoding = DetectEncoding(bytes);
  c.dataEnd = std::min(bytes.find(static_cast<char>(EndOfDataMark)), bytes.size());
  c.countValid = run.countToken.has_value() && !(run.code == CodeInvalidNumber && IsLocation(run.location, At::ReadCount));
  if (run.countToken) c.countEnd = run.countToken->offset + run.countToken->text.size();
  if (run.valuesStart <= c.dataEnd) c.values = Words(bytes, run.valuesStart, c.dataEnd, ValueTokenLimit);

  Summary summary = Summarise(c);
  if (CheckEncoding(c)) {
    CheckLineEnds(c);
    CheckCount(c);
    CheckValueCount(c);
    CheckRefusedTokens(c);
    CheckValuesRead(c);
    CheckFit(c);
    CheckOverflow(c);
    CheckHiddenDigits(c, summary.hidden);
  }
  MarkFailure(c, summary);
  std::stable_sort(c.findings.begin(), c.findings.end(),
                   [](const Finding& one, const Finding& other) { return one.offset < other.offset; });
  result.findings = std::move(c.findings);
  result.summary = std::move(summary);
  return result;
}

Result Check(std::span<const std::byte> bytes, std::string_view fileName) {
  return Check(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), fileName);
}

int ExitStatus(const Result& result) {
  if (result.run.status != 0) return 1;
  const bool found = std::any_of(result.findings.begin(), result.findings.end(),
                                 [](const Finding& f) { return f.severity != Severity::Note; });
  return found ? 1 : 0;
}

}  // namespace lsqfit::check
