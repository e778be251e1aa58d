// End-to-end runs of the program: "results.txt".  The table after a complete run, a
// results file that cannot take the whole table, and a results file that is another
// file under its name (the data file, standard output's file).
#include "program_harness.h"
#include "report_cases.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <system_error>
#include <utility>

namespace {

using namespace program_cases;
using namespace program_harness;
namespace fs = std::filesystem;

// "results.txt" after a complete run: the table for the four-point example and for the
// same X with Y reversed (derived as described at FourPointsTable).
TEST_F(ProgramRun, ResultsTable) {
  const std::pair<const char*, std::string> runs[] = {
      {FourPoints, FourPointsTable},
      {FourPointsReversed, FourPointsReversedTable},
  };
  for (const auto& [data, expected] : runs) {
    WriteData(data);
    std::error_code ignored;
    fs::remove(InWork("results.txt"), ignored);
    const Outcome outcome = Run(StdoutTo(StdoutKind::Pipe));
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(std::optional<std::string>(expected), Results()) << data;
  }
}

// A results file that cannot take the whole table (a file size limit; the report goes
// to a pipe, which the limit does not touch): the complete report, then the disk write
// error at the table's write, and "results.txt" emptied again, so that a cut table never
// passes for a whole one.  The table of the four-point example is 263 bytes, written at
// once.
TEST_F(ProgramRun, ResultsFileCutShort) {
  const std::pair<rlim_t, const char*> limits[] = {
      {100, "0051"},
      {262, "0051"},  // one byte short
  };
  for (const auto& [limit, offset] : limits) {
    SCOPED_TRACE("file size limit " + std::to_string(limit));
    WriteData(FourPoints);
    Launch launch = StdoutTo(StdoutKind::Pipe);
    launch.fileSizeLimit = limit;
    const Outcome outcome = Run(launch);
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(101, outcome.status);
    EXPECT_EQ(FourPointsReport + ErrorLine("101", offset), outcome.out);
    EXPECT_EQ(std::optional<std::string>(""), Results());
  }
}

// "results.txt" that is "data.txt" under another name: emptying it would destroy the
// data.  The run stops with "access denied" (5) at the creation of "results.txt", and
// the data file keeps every byte and its links.
TEST_F(ProgramRun, ResultsFileLinkedToTheDataFile) {
  for (const bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    std::error_code ignored;
    fs::remove(InWork("results.txt"), ignored);
    WriteData(FourPoints);
    if (symbolic) {
      fs::create_symlink("data.txt", InWork("results.txt"));
    } else {
      fs::create_hard_link(InWork("data.txt"), InWork("results.txt"));
    }
    const Outcome outcome = Run(StdoutTo(StdoutKind::Pipe));
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(5, outcome.status);
    EXPECT_EQ(Banner + ErrorLine("005", "0021"), outcome.out);
    EXPECT_EQ(std::optional<std::string>(FourPoints), ReadWholeFile(InWork("data.txt")));
    if (symbolic) {
      EXPECT_TRUE(fs::is_symlink(InWork("results.txt")));
    } else {
      EXPECT_EQ(2u, fs::hard_link_count(InWork("data.txt")));
    }
  }
}

// Standard output redirected into "results.txt" (`lsqfit > results.txt`): emptying it
// and writing the table there would destroy the report written so far.  The run stops
// with "access denied" (5) at the creation of "results.txt", and the file holds what a
// redirected run that fails there shows: the banner and the report line.
TEST_F(ProgramRun, StandardOutputIntoTheResultsFile) {
  WriteData(FourPoints);
  // The standard output file, reached through "results.txt", is the same file.
  fs::create_symlink(StdoutPath(), InWork("results.txt"));
  const Outcome outcome = Run(StdoutTo(StdoutKind::File));
  ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
  EXPECT_EQ(5, outcome.status);
  EXPECT_EQ(Banner + ErrorLine("005", "0021"), outcome.out);
  EXPECT_EQ(std::optional<std::string>(FourPoints), ReadWholeFile(InWork("data.txt")));
}

}  // namespace
