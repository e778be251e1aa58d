// lsqfit-check as a user runs it, in a scratch directory: its exit statuses, --help and
// --version, that it never changes the file it checks and never writes over a file, and
// that what it offers mends the file: the copy --fix writes and the commands of its
// findings, each then read by the built lsqfit to the intended fit.
//
// The intended fits are the report cases' documented figures, or the exact least-squares
// fit of the intended values (exact_fit.h).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "exact_fit.h"
#include "report_cases.h"
#include "texts.h"
#include "version.h"

namespace {

namespace fs = std::filesystem;

// Makes one shell word of any text. Nothing is special between single quotes except the quote
// itself, so each one closes the word, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'.
std::string Quote(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison in the caller.
std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Replaces what the file held. The length comes from the view, so the zero bytes of UTF-16 data
// are written as well. A failed ASSERT leaves only this function: the test is marked as failed,
// but its caller goes on.
void WriteAll(const fs::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

struct Outcome {
  // Stays -1 when the shell did not exit normally; a real exit status is from 0 to 255.
  int status = -1;
  std::string out, err;
};

// A fresh directory per case, removed afterwards.
class CheckCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the name it chose over the six X, so it needs a string it can change.
    std::string pattern = (fs::temp_directory_path() / "lsqfit-check-cli.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Set only once the directory exists: after a failed SetUp the path is still empty when
    // TearDown removes it.
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a shell command in the directory, standard input from /dev/null.
  Outcome Shell(const std::string& command) const {
    const fs::path out = dir_ / ".out", err = dir_ / ".err";
    // The braces make the redirections cover the whole command, even a list joined with &&. The
    // semicolon in front of the closing brace is added here, so a command must not end with one of
    // its own.
    const std::string line = "cd " + Quote(dir_.string()) + " && { " + command + "; } < /dev/null > " +
                             Quote(out.string()) + " 2> " + Quote(err.string());
    // system returns a wait status, not the exit status: the macros take it apart.
    const int raw = std::system(line.c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = ReadAll(out);
    outcome.err = ReadAll(err);
    fs::remove(out);
    fs::remove(err);
    return outcome;
  }

  // The arguments reach the shell as they are, so it splits them into words; a name with blanks or
  // special characters needs Quote first. The commands start in the scratch directory, so a
  // relative path to the binary would be looked up from there.
  Outcome Check(const std::string& arguments) const { return Shell(Quote(LSQFIT_CHECK_BINARY) + " " + arguments); }

  // Runs lsqfit on `data` in a directory of its own; its standard output and status.
  Outcome Lsqfit(std::string_view data) const {
    // A separate directory, because the program reads its input as data.txt and the tests keep the
    // checked file under that same name one level up. It is removed after the run, so the next
    // call starts afresh.
    const fs::path run = dir_ / "run";
    fs::create_directory(run);
    WriteAll(run / "data.txt", data);
    Outcome outcome = Shell("cd run && " + Quote(LSQFIT_BINARY));
    fs::remove_all(run);
    return outcome;
  }

  fs::path dir_;
};

constexpr char FourPointsLf[] = "4\n3 5 6 9\n1 2 3 4\n";

TEST_F(CheckCli, ExitStatusesAreALintersOnes) {
  WriteAll(dir_ / "clean.txt", program_cases::FourPoints);
  WriteAll(dir_ / "lf.txt", FourPointsLf);
  // Only the line of Y ends with LF alone here, and the status stays 0. In lf.txt the count's line
  // does so too, which makes it 1.
  WriteAll(dir_ / "note.txt", "4\r\n3 5 6 9\n1 2 3 4\r\n");
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::string arguments;
    int status;
    std::string err;  // what standard error must hold
  };
  // With several files the worst status counts: a clean and a damaged one give 1, a damaged and a
  // missing one give 2. After "--" even --help is a file name.
  const std::vector<Case> cases = {
      {"clean.txt", 0, ""},
      {"note.txt", 0, ""},
      {"lf.txt", 1, ""},
      {"clean.txt lf.txt", 1, ""},
      {"missing.txt", 2, "lsqfit-check: missing.txt: no such file\n"},
      {"folder", 2, "lsqfit-check: folder: is a directory\n"},
      {"lf.txt missing.txt", 2, "lsqfit-check: missing.txt: no such file\n"},
      {"--frobnicate clean.txt", 2, "lsqfit-check: unknown option --frobnicate\nlsqfit-check: try 'lsqfit-check --help'\n"},
      {"--fix", 2, "lsqfit-check: --fix needs the name of the file to write\nlsqfit-check: try 'lsqfit-check --help'\n"},
      {"--fix out.txt clean.txt lf.txt", 2,
       "lsqfit-check: --fix mends one FILE at a time\nlsqfit-check: try 'lsqfit-check --help'\n"},
      // Without FILE: data.txt of the current directory.
      {"", 2, "lsqfit-check: data.txt: no such file\n"},
      {"-- --help", 2, "lsqfit-check: --help: no such file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = Check(c.arguments);
    EXPECT_EQ(o.status, c.status) << o.out << o.err;
    // Compares the whole of standard error, so an empty string means that nothing may be written
    // there.
    EXPECT_EQ(o.err, c.err);
  }
  // Copied only after the loop, since the case without arguments above needs data.txt to be
  // missing.
  fs::copy_file(dir_ / "clean.txt", dir_ / "data.txt");
  const Outcome byDefault = Check("");
  EXPECT_EQ(byDefault.status, 0);
  // rfind from position 0 can match only at the start, so this tests how the output begins.
  EXPECT_EQ(byDefault.out.rfind("data.txt: count \"4\" at 1:1, N = 4\n", 0), 0u) << byDefault.out;
}

TEST_F(CheckCli, HelpAndVersion) {
  const Outcome help = Check("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: lsqfit-check [--fix OUT] [FILE...]\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const Outcome version = Check("--version");
  EXPECT_EQ(version.status, 0);
  // Adjacent literals are joined, so LSQFIT_VERSION has to be a string literal.
  EXPECT_EQ(version.out, "lsqfit-check " LSQFIT_VERSION "\n");
}

TEST_F(CheckCli, TheFileCheckedNeverChanges) {
  const fs::path data = dir_ / "data.txt";
  WriteAll(data, FourPointsLf);
  struct stat before {};
  ASSERT_EQ(stat(data.c_str(), &before), 0);
  EXPECT_EQ(Check("data.txt").status, 1);
  // Status 0, though the check above gives 1 for the same file: with --fix the status follows the
  // mended copy.
  EXPECT_EQ(Check("--fix fixed.txt data.txt").status, 0);
  struct stat after {};
  ASSERT_EQ(stat(data.c_str(), &after), 0);
  // Equal bytes alone would not show a rewrite with the same content. That would change the
  // modification time, and a new file renamed into place would change the inode.
  EXPECT_EQ(ReadAll(data), FourPointsLf);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(CheckCli, FixNeverWritesOverAFile) {
  WriteAll(dir_ / "data.txt", FourPointsLf);
  WriteAll(dir_ / "other.txt", "keep me\n");
  // A link whose target does not exist. A plain open for writing would follow it and create
  // target.txt, so the test also checks that target.txt is still missing at the end.
  fs::create_symlink("target.txt", dir_ / "link.txt");
  // "./data.txt" is the input under another spelling, so comparing the two names as text would not
  // be enough to protect it.
  for (const std::string out : {"data.txt", "./data.txt", "other.txt", "link.txt"}) {
    SCOPED_TRACE(out);
    const Outcome o = Check("--fix " + out + " data.txt");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("lsqfit-check: " + out + ": exists already"), std::string::npos) << o.err;
  }
  EXPECT_EQ(ReadAll(dir_ / "data.txt"), FourPointsLf);
  EXPECT_EQ(ReadAll(dir_ / "other.txt"), "keep me\n");
  EXPECT_FALSE(fs::exists(dir_ / "target.txt"));
}

// Damaged copies of every report case's data, mended by --fix, give lsqfit's report of
// the case itself, byte for byte, and its status.
TEST_F(CheckCli, MendedCopiesGiveTheReportOfEveryCase) {
  // Drops a CR only where an LF follows: "4\r\n" becomes "4\n", while a CR elsewhere stays.
  const auto lfAlone = [](const std::string& data) {
    std::string damaged;
    for (std::size_t i = 0; i < data.size(); ++i) {
      if (!(data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) damaged += data[i];
    }
    return damaged;
  };
  // The two flags of Utf16 are little-endian and with a mark, in that order.
  const std::vector<std::pair<std::string, std::function<std::string(const std::string&)>>> damages = {
      {"LF alone", lfAlone},
      {"a UTF-8 byte-order mark and LF alone", [&](const std::string& d) { return "\xEF\xBB\xBF" + lfAlone(d); }},
      {"UTF-16 little-endian with a mark", [&](const std::string& d) { return Utf16(d, true, true); }},
      {"UTF-16 big-endian with a mark, LF alone", [&](const std::string& d) { return Utf16(lfAlone(d), false, true); }},
      {"UTF-16 little-endian without a mark", [&](const std::string& d) { return Utf16(d, true, false); }},
  };
  for (const program_cases::ReportCase& report : program_cases::ReportCases()) {
    // A case without data has no file to damage.
    if (!report.data) continue;
    for (const auto& [name, damage] : damages) {
      SCOPED_TRACE(std::string(report.name) + ", " + name);
      WriteAll(dir_ / "data.txt", damage(*report.data));
      const Outcome fixed = Check("--fix fixed.txt data.txt");
      // Mending changes separators, not values, so a case whose run ends in an error keeps that
      // error and gives 1.
      EXPECT_EQ(fixed.status, report.expectedStatus == 0 ? 0 : 1) << fixed.out << fixed.err;
      const Outcome run = Lsqfit(ReadAll(dir_ / "fixed.txt"));
      EXPECT_EQ(run.out, report.expectedOut);
      EXPECT_EQ(run.status, report.expectedStatus);
      // --fix refuses a name that exists, so the next round would end with status 2 if this copy
      // stayed.
      fs::remove(dir_ / "fixed.txt");
    }
  }
}

// The summary's outcome is that of lsqfit itself, run on each report case: the status,
// the report line, and the equation and variance lines.
TEST_F(CheckCli, TheSummaryGivesTheOutcomeOfLsqfitItself) {
  for (const program_cases::ReportCase& report : program_cases::ReportCases()) {
    if (!report.data) continue;
    SCOPED_TRACE(report.name);
    const Outcome program = Lsqfit(*report.data);
    WriteAll(dir_ / "data.txt", *report.data);
    const Outcome checked = Check("data.txt");
    std::string outcome = "data.txt: the run ends with status " + std::to_string(program.status);
    if (program.status != 0) {
      // The error line is the last one of the output. The ASSERT comes first because substr throws
      // when it starts at npos.
      const std::size_t last = program.out.rfind("Runtime error ");
      ASSERT_NE(last, std::string::npos) << program.out;
      // Leaves out the output's last two characters, the line end. The text then stops after the
      // colon, so the checker's explanation behind it is not compared.
      outcome += ", \"" + program.out.substr(last, program.out.size() - 2 - last) + "\": ";
    } else {
      outcome += "\n";
    }
    EXPECT_NE(checked.out.find(outcome), std::string::npos) << checked.out;
    const std::vector<std::string> fitLines = FitLines(program.out);
    std::string reported = "data.txt: report:";
    for (const std::string& line : fitLines) reported += " " + line;
    // A run that stopped before the fit prints no such lines, and then there is no report line to
    // look for.
    if (!fitLines.empty()) {
      EXPECT_NE(checked.out.find(reported + "\n"), std::string::npos) << checked.out;
    }
    EXPECT_EQ(checked.status, program.status == 0 ? 0 : 1);
  }
}

// The command a finding offers mends the file in place: lsqfit then reads the intended
// values, and lsqfit-check finds nothing more.
TEST_F(CheckCli, TheCommandsOfTheFindingsMendTheFile) {
  struct Case {
    const char* name;
    std::string data;
    // Kept as decimal text, so that exact_fit gets the intended values without a rounding to
    // double first.
    std::vector<std::string> y, x;  // what the file means
  };
  const std::vector<std::string> y = {"3", "5", "6", "9"}, x = {"1", "2", "3", "4"};
  std::string twenty = "20\r\n", twentyY, twentyX;
  std::vector<std::string> y20, x20;
  for (int i = 1; i <= 20; ++i) {
    // Reads as (7*i) % 23 + 10: i = 4 gives 28 % 23 + 10 = 15. Each value lies from 10 to 32 and,
    // as 7 and 23 share no factor, no two of the twenty are equal.
    y20.push_back(std::to_string(7 * i % 23 + 10));
    x20.push_back(std::to_string(i * 3));
    twentyY += (i > 1 ? " " : "") + y20.back();
    twentyX += (i > 1 ? " " : "") + x20.back();
  }
  twenty += twentyY + "\r\n" + twentyX + "\r\n";
  // Made without a mark, so the case with one puts FFh FEh, the little-endian mark, in front of
  // the same bytes.
  const std::string utf16 = Utf16(twenty, true, false);
  const std::vector<Case> cases = {
      {"LF alone", FourPointsLf, y, x},
      {"LF alone, no last line end", "4\n3 5 6 9\n1 2 3 4", y, x},
      {"the count's line with LF alone", "4\n3 5 6 9\r\n1 2 3 4\r\n", y, x},
      {"a UTF-8 byte-order mark", "\xEF\xBB\xBF" + std::string(program_cases::FourPoints), y, x},
      {"UTF-16 with a mark", "\xFF\xFE" + utf16, y20, x20},
      {"UTF-16 without a mark", utf16, y20, x20},
      {"decimal commas", "4\r\n3,5 5,25 6 9,125\r\n1 2 3 4\r\n", {"3.5", "5.25", "6", "9.125"}, x},
      // "2,500" alone could be 2.5: "1,000.5" tells.
      {"thousands separators", "4\r\n3 5 6 9\r\n1,000.5 2,500 3,000 4,250\r\n", y, {"1000.5", "2500", "3000", "4250"}},
      {"comma-separated values", "4\r\n3,5,6,9\r\n1,2,3,4\r\n", y, x},
      {"semicolon-separated values", "4\r\n3;5;6;9\r\n1;2;3;4\r\n", y, x},
      {"minus signs outside ASCII", "4\r\n\xE2\x88\x92" "3 5 6 9\r\n1 2 3 \xE2\x88\x92" "4\r\n", {"-3", "5", "6", "9"},
       {"1", "2", "3", "-4"}},
      {"a no-break space", "4\r\n3 5\xC2\xA0" "6 9\r\n1 2 3 4\r\n", y, x},
      {"x y columns", "4 points\r\n1 3\r\n2 5\r\n3 6\r\n4 9\r\n", y, x},
      {"1Ah among the values", "4\r\n3 5 6 9\r\n1 2\x1A 3 4\r\n", y, x},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(dir_ / "data.txt", c.data);
    const Outcome found = Check("data.txt");
    EXPECT_EQ(found.status, 1);
    const std::string marker = ": note: command: ";
    // Finds the first command offered; no other is run, so this one has to mend the file by
    // itself.
    const std::size_t at = found.out.find(marker);
    ASSERT_NE(at, std::string::npos) << found.out;
    // The command runs from behind the marker to the end of its line. The marker has 17
    // characters: found at 40, with the line end at 90, it gives the 33 characters from 57 on.
    const std::string command = found.out.substr(at + marker.size(), found.out.find('\n', at) - at - marker.size());
    const Outcome mended = Shell(command);
    // Stops the whole test, later cases included, as the checks below would only read an unmended
    // file.
    ASSERT_EQ(mended.status, 0) << command << "\n" << mended.err;
    const Outcome again = Check("data.txt");
    EXPECT_EQ(again.status, 0) << again.out;
    const Outcome run = Lsqfit(ReadAll(dir_ / "data.txt"));
    EXPECT_EQ(run.status, 0) << run.out;
    // FitLine takes X before Y, the reverse of their order in the data file and in Case.
    const exact_fit::Fit fit = exact_fit::FitLine(exact_fit::Decimals(c.x), exact_fit::Decimals(c.y));
    EXPECT_EQ(FitLines(run.out), exact_fit::ReportLines(fit));
  }
}

}  // namespace
