// lsqfit-check's core: the findings each small data file must give (kind, line,
// column, severity) and the exit status; the run's outcome against every end-to-end
// report case; the mended copies; the summary; the printed form.
//
// Expected findings are written by hand from the rules (the man page lists them);
// expected outcomes are the report cases' documented figures; expected numbers come
// from exact rational arithmetic (exact_fit.h), never from the program.
#include <gtest/gtest.h>

#include <lsqfit/check.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "exact_fit.h"
#include "outcome.h"
#include "report_cases.h"
#include "texts.h"

namespace {

using lsqfit::check::Finding;
using lsqfit::check::Kind;
using lsqfit::check::Severity;
using namespace std::string_literals;

constexpr Severity E = Severity::Error;
constexpr Severity W = Severity::Warning;
constexpr Severity Note = Severity::Note;

std::string Join(const std::vector<std::string>& values, std::string_view between) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) text += (i > 0 ? std::string(between) : "") + values[i];
  return text;
}

// A data file: the count's line, then the values of Y on one line and those of X on the
// next, every line ended by CR LF.
std::string DataFile(const std::string& countLine, const std::vector<std::string>& y,
                     const std::vector<std::string>& x) {
  return countLine + "\r\n" + Join(y, " ") + "\r\n" + Join(x, " ") + "\r\n";
}

// Twenty points near the line y = 3 + 2x, x = 1..20, off it by +-0.25 in turn.
std::vector<std::string> TwentyX() {
  std::vector<std::string> x;
  for (int i = 1; i <= 20; ++i) x.push_back(std::to_string(i));
  return x;
}
std::vector<std::string> TwentyY() {
  std::vector<std::string> y;
  for (int i = 1; i <= 20; ++i) y.push_back(i % 2 == 1 ? std::to_string(3 + 2 * i) + ".25" : std::to_string(2 + 2 * i) + ".75");
  return y;
}

// X as Unix times an hour apart, Y on the line y = 5 + 72*(x - 1700000000)/3600.
std::vector<std::string> UnixTimes() {
  std::vector<std::string> x;
  for (long i = 1; i <= 20; ++i) x.push_back(std::to_string(1700000000 + 3600 * i));
  return x;
}
std::vector<std::string> UnixTimesY() {
  std::vector<std::string> y;
  for (long i = 1; i <= 20; ++i) y.push_back(std::to_string(5 + 72 * i));
  return y;
}

// A thermal-expansion fit: lengths in metres near 1 + 1.2e-5*(T - 20), scattered by
// 1e-7 in a pattern of three, against temperatures from 20 to 100.
std::vector<std::string> Temperatures() {
  std::vector<std::string> x;
  for (int i = 0; i <= 16; ++i) x.push_back(std::to_string(20 + 5 * i));
  return x;
}
std::vector<std::string> Lengths() {
  std::vector<std::string> y;
  for (int i = 0; i <= 16; ++i) {
    const long nanometres = 1'000'000'000L + 60'000L * i + 100L * (i % 3 - 1);
    y.push_back(std::to_string(nanometres / 1'000'000'000L) + "." + std::to_string(1'000'000'000L + nanometres % 1'000'000'000L).substr(1));
  }
  return y;
}

std::string FourPoints() { return program_cases::FourPoints; }

std::string ExampleFile() {
  std::ifstream file(LSQFIT_SOURCE_DIR "/examples/data.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

struct Expected {
  Kind kind;
  std::size_t line, column;
  Severity severity;
};

bool operator==(const Expected& e, const Finding& f) {
  return e.kind == f.kind && e.line == f.line && e.column == f.column && e.severity == f.severity;
}

std::string Describe(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings) {
    text += std::string("  ") + lsqfit::check::KindId(f.kind) + " " + std::to_string(f.line) + ":" +
            std::to_string(f.column) + " " + lsqfit::check::SeverityName(f.severity) + ": " + f.message + "\n";
  }
  return text.empty() ? "  (none)\n" : text;
}

struct FileCase {
  const char* name;
  std::string data;
  std::vector<Expected> findings;  // in the order of their places
  int exitStatus;
};

// The table of small data files.
const std::vector<FileCase>& FileCases() {
  const std::string columns = "4\r\n1 3\r\n2 5\r\n3 6\r\n4 9\r\n";
  const std::vector<std::string> y20 = TwentyY(), x20 = TwentyX();
  static const std::vector<FileCase> cases = {
      // Clean files: nothing found.
      {"the shipped example", ExampleFile(), {}, 0},
      {"a word after the count", "3 points\r\n1 2 4\r\n1 2 3\r\n", {}, 0},
      {"CR alone ends lines", "4\r3 5 6 9\r1 2 3 4\r", {}, 0},
      {"separators of every kind, no last line end", "  \r\n\r\n\t4\r\n3\x01" "5\0" "6 9 1\t2 3 4"s, {}, 0},
      {"1Ah after everything", FourPoints() + "\x1A", {}, 0},
      // Harmless: a note only.
      {"LF alone after a line of values", "4\r\n3 5 6 9\n1 2 3 4\r\n", {{Kind::MixedLineEnds, 2, 8, Note}}, 0},

      // The mistakes that lsqfit answers with a bare code or a wrong fit.
      {"LF line ends", "4\n3 5 6 9\n1 2 3 4\n", {{Kind::LfLineEnds, 1, 2, E}}, 1},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + FourPoints(), {{Kind::Utf8Bom, 1, 1, E}}, 1},
      {"UTF-16, little-endian, byte-order mark", Utf16(FourPoints(), true, true), {{Kind::Utf16, 1, 1, E}}, 1},
      {"UTF-16, big-endian, byte-order mark", Utf16(FourPoints(), false, true), {{Kind::Utf16, 1, 1, E}}, 1},
      // Without a mark the count 20 reads as 2: the line through two points, no variances.
      {"UTF-16 without a mark", Utf16(DataFile("20", y20, x20), true, false), {{Kind::Utf16, 1, 1, E}}, 1},
      // Its one-digit values happen to read right: a warning all the same.
      {"UTF-16 without a mark, one-digit values", Utf16(FourPoints(), true, false), {{Kind::Utf16, 1, 1, W}}, 1},
      {"a count of 21 for 20 + 20 values", DataFile("21", y20, x20), {{Kind::FewerValues, 1, 1, W}}, 1},
      {"a count of 19 for 20 + 20 values", DataFile("19", y20, x20), {{Kind::MoreValues, 1, 1, W}}, 1},
      {"x y columns", columns, {{Kind::XyColumns, 2, 1, W}}, 1},
      {"a decimal comma", "4\r\n3,5 5 6 9\r\n1 2 3 4\r\n", {{Kind::DecimalComma, 2, 1, E}}, 1},
      // Sb2 (about 2.3e-9) also prints with two digits only.
      {"Unix times as X", DataFile("20", UnixTimesY(), UnixTimes()),
       {{Kind::HiddenDigits, 1, 1, W}, {Kind::IllConditioned, 3, 1, W}}, 1},
      {"tiny scatter", DataFile("17", Lengths(), Temperatures()), {{Kind::HiddenDigits, 1, 1, W}}, 1},

      // Line ends and encodings.
      {"the count's line alone ends with LF", "4\n3 5 6 9\r\n1 2 3 4\r\n", {{Kind::MixedLineEnds, 1, 2, E}}, 1},
      {"the same after a blank line and with a comment", "\r\n4 points\n3 5 6 9\r\n1 2 3 4\r\n",
       {{Kind::MixedLineEnds, 2, 9, E}}, 1},
      {"LF CR ends lines", "4\n\r3 5 6 9\n\r1 2 3 4\n\r", {{Kind::MixedLineEnds, 2, 1, Note}}, 0},
      {"a minus sign outside ASCII", "3\r\n1 \xE2\x88\x92" "5 3\r\n1 2 3\r\n", {{Kind::NonAscii, 2, 3, E}}, 1},
      {"a no-break space between values", "3\r\n1 2\xC2\xA0" "3\r\n1 2 3\r\n", {{Kind::NonAscii, 2, 3, E}}, 1},

      // The count against the values.
      {"an empty file", "", {{Kind::NoCount, 1, 1, E}}, 1},
      {"1Ah before the count", "\x1A" "4\r\n", {{Kind::NoCount, 1, 1, E}}, 1},
      {"a count of 0", "0\r\n1 2\r\n", {{Kind::CountNotPositive, 1, 1, E}}, 1},
      {"a count whose low 16 bits are negative", "40000\r\n", {{Kind::CountNotPositive, 1, 1, E}}, 1},
      {"a count above 100", "101\r\n", {{Kind::CountAboveCapacity, 1, 1, E}}, 1},
      {"a count taken by its low 16 bits", "65539\r\n1 2 4\r\n1 2 3\r\n", {{Kind::CountWrapped, 1, 1, W}}, 1},
      {"one point", "1\r\n5\r\n2\r\n", {{Kind::OnePoint, 1, 1, E}}, 1},
      {"two points", "2\r\n3 5\r\n1 2\r\n", {{Kind::TwoPoints, 1, 1, E}}, 1},
      {"the values on the count's line", "4 3 5 6 9\r\n1 2 3 4\r\n", {{Kind::ValuesOnCountLine, 1, 3, E}}, 1},
      {"two points and values on the count's line", "2 1 2\r\n3 4 5 6\r\n",
       {{Kind::TwoPoints, 1, 1, E}, {Kind::ValuesOnCountLine, 1, 3, W}}, 1},
      {"1Ah in the middle", "4\r\n3 5 6 9\r\n1 2\x1A 3 4\r\n",
       {{Kind::FewerValues, 1, 1, W}, {Kind::EndOfDataMark, 3, 4, W}}, 1},
      {"a word after the last value", FourPoints() + "end\r\n", {{Kind::MoreValues, 1, 1, W}}, 1},
      {"a count of 34 characters", std::string(32, '0') + "12\r\n",
       {{Kind::CountNotPositive, 1, 1, E}, {Kind::SplitToken, 1, 1, W}, {Kind::ValuesOnCountLine, 1, 33, W}}, 1},

      // Tokens the program refuses.
      {"thousands separators", "3\r\n1 1,234,567 3\r\n1 2 3\r\n", {{Kind::ThousandsSeparator, 2, 3, E}}, 1},
      {"comma-separated values", "3\r\n1,2,3\r\n1 2 3\r\n", {{Kind::ValueSeparator, 2, 1, E}}, 1},
      {"a unit after a number", "3\r\n1 3.5V 3\r\n1 2 3\r\n", {{Kind::UnitSuffix, 2, 3, E}}, 1},
      {"a count with a point", "3.0\r\n1 2 3\r\n1 2 3\r\n", {{Kind::CountNotInteger, 1, 1, E}}, 1},
      {"a count beyond 32 bits", "2147483648\r\n", {{Kind::OutOfRange, 1, 1, E}}, 1},
      {"a value beyond the largest", "3\r\n1 2e38 3\r\n1 2 3\r\n", {{Kind::OutOfRange, 2, 3, E}}, 1},
      {"an exponent beyond 63", "3\r\n1 1e99 3\r\n1 2 3\r\n", {{Kind::OutOfRange, 2, 3, E}}, 1},
      {"39 zeros after the point", "3\r\n1 1." + std::string(39, '0') + " 3\r\n1 2 3\r\n", {{Kind::OutOfRange, 2, 3, E}}, 1},
      {"a heading line", "3\r\nx y z\r\n1 2 3\r\n", {{Kind::InvalidNumber, 2, 1, E}}, 1},
      // "2,500" is 2.5 or 2500: the other commas of the file tell, when they do.
      {"a comma before three digits", "3\r\n1 2,500 3\r\n1 2 3\r\n", {{Kind::DecimalComma, 2, 3, E}}, 1},
      {"a comma before three digits among thousands", "3\r\n1,000.5 2,500 3\r\n1 2 3\r\n",
       {{Kind::ThousandsSeparator, 2, 1, E}}, 1},
      {"two kinds refused", "3\r\n1,5 2 3V\r\n1 2 3\r\n", {{Kind::DecimalComma, 2, 1, E}, {Kind::UnitSuffix, 2, 7, E}}, 1},
      // A run of 70 characters: 64 of them are Y[3], the rest X[1].
      {"a value longer than 64 characters", "3\r\n1 2 " + std::string(69, '0') + "3\r\n1 2 3\r\n",
       {{Kind::MoreValues, 1, 1, W}, {Kind::SplitToken, 2, 5, W}}, 1},

      // Precision and the fit.
      {"15 significant digits", "3\r\n1 3.14159265358979 4\r\n1 2 3\r\n", {{Kind::TooManyDigits, 2, 3, W}}, 1},
      {"a value below the smallest", "3\r\n1 2 3e-40\r\n1 2 3\r\n", {{Kind::ReadsAsZero, 2, 5, W}}, 1},
      {"every X equal", "3\r\n1 2 3\r\n2 2 2\r\n", {{Kind::XAllEqual, 3, 1, E}}, 1},
      {"an X whose square overflows", "3\r\n1 2 3\r\n1 2e19 3\r\n", {{Kind::Overflow, 3, 3, E}}, 1},
      // Points on a line: the variances are the fit's rounding noise, not hidden digits.
      {"points on a line through decimals", DataFile("3", {"0.3", "0.5", "0.7"}, {"0.1", "0.2", "0.3"}), {}, 0},
  };
  return cases;
}

TEST(CheckFindings, EachDataFileGivesItsFindingsAndExitStatus) {
  for (const FileCase& c : FileCases()) {
    SCOPED_TRACE(c.name);
    const lsqfit::check::Result result = lsqfit::check::Check(c.data);
    const bool same = result.findings.size() == c.findings.size() &&
                      std::equal(c.findings.begin(), c.findings.end(), result.findings.begin());
    EXPECT_TRUE(same) << "found:\n" << Describe(result.findings);
    EXPECT_EQ(lsqfit::check::ExitStatus(result), c.exitStatus);
  }
}

// Every finding says what to do, every place is where its offset is, and a run that
// fails always has an error that says why.
TEST(CheckFindings, EveryFindingHasAPlaceAndAFixAndEveryFailureAnError) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const FileCase& c : FileCases()) files.emplace_back(c.name, c.data);
  for (const program_cases::ReportCase& report : program_cases::ReportCases()) {
    if (report.data) files.emplace_back(report.name, *report.data);
  }
  for (const auto& [name, data] : files) {
    SCOPED_TRACE(name);
    const lsqfit::check::Result result = lsqfit::check::Check(data);
    for (const Finding& f : result.findings) {
      EXPECT_FALSE(f.message.empty());
      EXPECT_FALSE(f.fix.empty());
      std::size_t line = 1, lineStart = 0;
      for (std::size_t i = 0; i < f.offset; ++i) {
        const char c = data[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= data.size() || data[i + 1] != '\n'))) {
          ++line;
          lineStart = i + 1;
        }
      }
      EXPECT_EQ(f.line, line);
      EXPECT_EQ(f.column, f.offset - lineStart + 1);
    }
    const bool error = std::any_of(result.findings.begin(), result.findings.end(),
                                   [](const Finding& f) { return f.severity == Severity::Error; });
    EXPECT_EQ(error, result.run.status != 0) << Describe(result.findings);
  }
}

// The run the summary describes is the program's own, on every end-to-end report case:
// the same status and report line, and the same equation and variance lines; a clean
// case gives nothing but the summary.
TEST(CheckSummary, TheRunIsTheProgramsOwnOnEveryReportCase) {
  for (const program_cases::ReportCase& report : program_cases::ReportCases()) {
    if (!report.data) continue;
    SCOPED_TRACE(report.name);
    const lsqfit::check::Result result = lsqfit::check::Check(*report.data);
    const lsqfit::check::Summary& s = result.summary;
    EXPECT_EQ(s.status, report.expectedStatus);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = report.expectedOut.find("\r\n", at)) != std::string::npos; at = end + 2) {
      lines.push_back(report.expectedOut.substr(at, end - at));
    }
    if (report.expectedStatus != 0) {
      EXPECT_EQ(s.reportLine, lines.back());
      EXPECT_FALSE(s.meaning.empty());
    } else {
      EXPECT_EQ(s.reportLine, "");
      EXPECT_TRUE(result.findings.empty()) << Describe(result.findings);
      EXPECT_EQ(lsqfit::check::ExitStatus(result), 0);
    }
    EXPECT_EQ(s.reportLines, FitLines(report.expectedOut));
  }
}

TEST(CheckSummary, CountValuesAndCauseArePlaced) {
  const lsqfit::check::Result r = lsqfit::check::Check("\r\n  3\r\n1 2 x\r\n1 2 3\x1A 9\r\n");
  ASSERT_TRUE(r.summary.count.has_value());
  EXPECT_EQ(r.summary.count->text, "3");
  EXPECT_EQ(r.summary.count->line, 2u);
  EXPECT_EQ(r.summary.count->column, 3u);
  EXPECT_EQ(r.summary.n, 3);
  EXPECT_EQ(r.summary.valuesFound, 6u);
  EXPECT_EQ(r.summary.valuesNeeded, 6u);
  ASSERT_TRUE(r.summary.endOfDataMark.has_value());
  EXPECT_EQ(r.summary.endOfDataMark->line, 4u);
  EXPECT_EQ(r.summary.endOfDataMark->column, 6u);
  EXPECT_EQ(r.summary.status, 106);
  EXPECT_EQ(r.summary.reportLine, "Runtime error 106 at 0000:0032.");
  EXPECT_EQ(r.summary.meaning, "invalid number: Y[3] is not a valid number");
  ASSERT_TRUE(r.summary.cause.has_value());
  EXPECT_EQ(r.summary.cause->text, "x");
  EXPECT_EQ(r.summary.cause->line, 3u);
  EXPECT_EQ(r.summary.cause->column, 5u);
}

// Ten significant digits in scientific notation.
double ParseScientific(const std::string& text) {
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(-?[1-9]\.[0-9]{9}e[-+][0-9]{2,3})"))) << text;
  return std::stod(text);
}

// The hidden results of the thermal fit, in a notation that shows them: the exact
// least-squares values of its decimals, which the program's 40-bit sums meet to a few
// digits (its residuals of 1e-7 are differences of lengths near 1).
TEST(CheckSummary, HiddenResultsShowTheirValues) {
  const std::vector<std::string> y = Lengths(), x = Temperatures();
  const lsqfit::check::Result r = lsqfit::check::Check(DataFile("17", y, x));
  const exact_fit::Fit fit = exact_fit::FitLine(exact_fit::Decimals(x), exact_fit::Decimals(y));
  const std::vector<std::pair<std::string, mpq_class>> expected = {
      {"b", fit.b}, {"So2", fit.so2}, {"Sa2", fit.sa2}, {"Sb2", fit.sb2}};
  ASSERT_EQ(r.summary.hidden.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(r.summary.hidden[i].name, expected[i].first);
    const double shown = ParseScientific(r.summary.hidden[i].exact);
    const double exact = expected[i].second.get_d();
    EXPECT_NEAR(shown, exact, 1e-3 * std::fabs(exact));
  }
  EXPECT_EQ(r.summary.hidden[0].printed, "0.000012");
  EXPECT_EQ(r.summary.hidden[1].printed, "0.0000000000");
}

// The Unix-time fit: the digits lost are log10(N*SumX2/Det) of the values read, exactly;
// the reference fit is the exact least-squares line of those values; the round number to
// subtract is 1700000000 (the mean 1700037800 to a multiple of 10^5, the power of ten
// at or above the spread of 68400), with which the program's b comes out as 0.02.
TEST(CheckFindings, IllConditioningNamesTheDigitsLostAndTheReference) {
  const lsqfit::check::Result r = lsqfit::check::Check(DataFile("20", UnixTimesY(), UnixTimes()));
  const auto found = std::find_if(r.findings.begin(), r.findings.end(),
                                  [](const Finding& f) { return f.kind == Kind::IllConditioned; });
  ASSERT_NE(found, r.findings.end());
  std::vector<mpq_class> x, y;
  for (const double v : r.run.x) x.push_back(exact_fit::Exact(v));
  for (const double v : r.run.y) y.push_back(exact_fit::Exact(v));
  const exact_fit::Fit fit = exact_fit::FitLine(x, y);
  const mpq_class ratio = mpq_class(20) * fit.sumX2 / fit.det;
  const long lost = std::lround(std::log10(ratio.get_d()));
  EXPECT_EQ(lost, 10);
  EXPECT_NE(found->message.find("cancel about " + std::to_string(lost) + " of the 12 digits"), std::string::npos)
      << found->message;
  char b[32];
  std::snprintf(b, sizeof b, "%.9e", fit.b.get_d());
  EXPECT_NE(found->message.find(std::string("in double precision about their mean a = ")), std::string::npos);
  EXPECT_NE(found->message.find(std::string(", b = ") + b), std::string::npos) << found->message;
  EXPECT_NE(found->fix.find("such as 1700000000: the program then gives b = 2.000000000e-02"), std::string::npos)
      << found->fix;
}

// The mended copy: line ends, marks and UTF-16, and nothing else.
TEST(CheckMend, MakesCrLfLineEndsAndEightBitTextOnly) {
  struct Case {
    const char* name;
    std::string data, mended;
    std::size_t changes;
  };
  const std::string four = FourPoints();
  const std::vector<Case> cases = {
      {"clean", four, four, 0},
      {"LF alone", "4\n3 5 6 9\n1 2 3 4\n", four, 1},
      {"CR alone, no last line end", "4\r3 5 6 9\r1 2 3 4", "4\r\n3 5 6 9\r\n1 2 3 4", 1},
      {"mixed, LF CR as two line ends", "4\n\r3 5\r\n6 9\n1 2 3 4\r\n", "4\r\n\r\n3 5\r\n6 9\r\n1 2 3 4\r\n", 1},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + four, four, 1},
      {"UTF-8 byte-order mark and LF", "\xEF\xBB\xBF" "4\n3 5 6 9\n1 2 3 4\n", four, 2},
      {"UTF-16 little-endian with mark", Utf16(four, true, true), four, 1},
      {"UTF-16 big-endian with mark, LF", Utf16("4\n3 5 6 9\n1 2 3 4\n", false, true), four, 2},
      {"UTF-16 without mark", Utf16(four, true, false), four, 1},
      // Characters beyond ASCII in the count's line: U+00B0, U+2212, U+1F600 (a surrogate pair).
      {"UTF-16 beyond ASCII", "\xFF\xFE" "4\0 \0\xB0\0\x12\x22\x3D\xD8\x00\xDE\r\0\n\0"s + Utf16("3 5 6 9\r\n1 2 3 4\r\n", true, false),
       "4 \xC2\xB0\xE2\x88\x92\xF0\x9F\x98\x80\r\n3 5 6 9\r\n1 2 3 4\r\n", 1},
      // 1Ah and NUL stay: they are no line ends.
      {"other control bytes", "4\r\n3\x00" "5 6 9\n1 2\x1A 3 4"s, "4\r\n3\x00" "5 6 9\r\n1 2\x1A 3 4"s, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const lsqfit::check::Mended m = lsqfit::check::Mend(c.data);
    EXPECT_EQ(m.bytes, c.mended);
    EXPECT_EQ(m.changes.size(), c.changes);
  }
}

TEST(CheckFormat, ACleanFileGivesTheSummaryAlone) {
  EXPECT_EQ(lsqfit::check::Format(lsqfit::check::Check(FourPoints()), "data.txt"),
            "data.txt: count \"4\" at 1:1, N = 4\n"
            "data.txt: 8 values after the count's line; the run reads 2N = 8\n"
            "data.txt: the run ends with status 0\n"
            "data.txt: report: y=       1.000000+       1.900000*x So2=0.3500000000 Sa2=0.5250000000 "
            "Sb2=0.0700000000\n");
}

TEST(CheckFormat, FindingsAreCompilerStyleLinesWithWhatToDo) {
  const std::string out = lsqfit::check::Format(lsqfit::check::Check("4\n3 5 6 9\n1 2 3 4\n", "my data.txt"), "my data.txt");
  const std::regex finding(R"(my data\.txt:1:2: error: lines end with LF alone, .* \[lf-line-ends\]
my data\.txt:1:2: note: end every line with CR LF: unix2dos 'my data\.txt', .*
my data\.txt:1:2: note: command: sed -i 's/\\r\*\$/\\r/' 'my data\.txt'
my data\.txt: count "4" at 1:1, N = 4
my data\.txt: 0 values after the count's line; the run reads 2N = 8
my data\.txt: the run ends with status 200, "Runtime error 200 at 0000:0181\.": division by zero in a = NumA / Det: .*
)");
  EXPECT_TRUE(std::regex_match(out, finding)) << out;
}

// The meanings of the report line name a step of the fit for every location of the
// fit that the program has (src/locations.h, their one home), and for no other.
TEST(CheckSummary, EveryLocationOfTheFitHasItsStep) {
  std::ifstream file(LSQFIT_SOURCE_DIR "/src/locations.h");
  const std::string text(std::istreambuf_iterator<char>(file), {});
  static const std::regex definition(R"(CodeLocation\s+(\w+)\s*\{\s*0x0000\s*,\s*0x([0-9A-Fa-f]{4})\s*\})");
  std::size_t fitLocations = 0;
  for (auto m = std::sregex_iterator(text.begin(), text.end(), definition); m != std::sregex_iterator(); ++m) {
    const auto offset = static_cast<std::uint16_t>(std::stoul((*m)[2], nullptr, 16));
    const bool inFit = offset >= 0x0100 && offset < 0x0200;  // offsets 01sn: step s, operation n
    EXPECT_EQ(lsqfit::check::FitStep(offset).has_value(), inFit) << (*m)[1];
    fitLocations += inFit ? 1 : 0;
  }
  EXPECT_GT(fitLocations, 0u) << "no location of the fit found in src/locations.h";
}

TEST(CheckInterface, KindsAndSeveritiesHaveTheirStableNames) {
  EXPECT_STREQ(lsqfit::check::KindId(Kind::Utf16), "utf16");
  EXPECT_STREQ(lsqfit::check::KindId(Kind::LfLineEnds), "lf-line-ends");
  EXPECT_STREQ(lsqfit::check::KindId(Kind::RunFails), "run-fails");
  EXPECT_STREQ(lsqfit::check::SeverityName(Severity::Note), "note");
  EXPECT_STREQ(lsqfit::check::SeverityName(Severity::Warning), "warning");
  EXPECT_STREQ(lsqfit::check::SeverityName(Severity::Error), "error");
  std::vector<std::string> ids;
  for (int k = 0; k <= static_cast<int>(Kind::RunFails); ++k) {
    const std::string id = lsqfit::check::KindId(static_cast<Kind>(k));
    EXPECT_TRUE(std::regex_match(id, std::regex("[a-z0-9]+(-[a-z0-9]+)*"))) << id;
    EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0) << id << " twice";
    ids.push_back(id);
  }
}

}  // namespace
