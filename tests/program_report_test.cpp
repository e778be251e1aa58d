// End-to-end runs of the program: the report.  One table of data files (report_cases.h),
// each run with standard output to a pipe and to a regular file (same bytes expected),
// and with or without an earlier "results.txt"; and the command line, which changes
// nothing.
#include "program_harness.h"
#include "report_cases.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace program_cases;
using namespace program_harness;

// One run of the report table: which case, where standard output goes, and whether an
// earlier "results.txt" is there.
struct ReportRun {
  std::size_t index;
  StdoutKind kind;
  bool earlierResults;
};

// Prints the run readably (test listings show it).
void PrintTo(const ReportRun& run, std::ostream* os) {
  *os << ReportCases()[run.index].name << ", standard output to a " << KindName(run.kind)
      << (run.earlierResults ? ", earlier results.txt" : ", no earlier results.txt");
}

// Every case of the table with either kind of standard output, with and without an
// earlier "results.txt".
std::vector<ReportRun> AllReportRuns() {
  std::vector<ReportRun> runs;
  for (std::size_t index = 0; index < ReportCases().size(); ++index) {
    for (const StdoutKind kind : {StdoutKind::Pipe, StdoutKind::File}) {
      for (const bool earlier : {false, true}) runs.push_back({index, kind, earlier});
    }
  }
  return runs;
}

class Report : public ProgramRun, public ::testing::WithParamInterface<ReportRun> {};

TEST_P(Report, StandardOutputStatusAndResultsFile) {
  const ReportRun& run = GetParam();
  const ReportCase& c = ReportCases()[run.index];
  if (c.data) WriteData(*c.data);
  if (run.earlierResults) WriteWholeFile(InWork("results.txt"), StaleResults);

  const Outcome outcome = Run(StdoutTo(run.kind));

  ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
  EXPECT_EQ(c.expectedStatus, outcome.status);
  EXPECT_EQ(c.expectedOut, outcome.out);

  const std::optional<std::string> results = Results();
  switch (c.results) {
    case ResultsAfter::NotOpened:
      if (run.earlierResults) {
        EXPECT_EQ(std::optional<std::string>(StaleResults), results) << "an earlier results.txt must stay";
      } else {
        EXPECT_FALSE(results.has_value()) << "results.txt must not be created";
      }
      break;
    case ResultsAfter::Emptied:
      EXPECT_EQ(std::optional<std::string>(""), results) << "results.txt must exist and be empty";
      break;
    case ResultsAfter::Written:
      ASSERT_TRUE(results.has_value());
      EXPECT_EQ(0u, results->rfind(ResultsHeader, 0)) << *results;
      break;
  }
  // The data file is only ever read.
  if (c.data) {
    EXPECT_EQ(c.data, ReadWholeFile(InWork("data.txt")));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Report, ::testing::ValuesIn(AllReportRuns()),
                         [](const ::testing::TestParamInfo<ReportRun>& info) {
                           return std::string(ReportCases()[info.param.index].name) + "_" + KindName(info.param.kind) +
                                  (info.param.earlierResults ? "_EarlierResults" : "_NoEarlierResults");
                         });

// Arguments are ignored: the same bytes and status as without them, for a complete
// report and for a stop after the equation line.
TEST_F(ProgramRun, CommandLineArgumentsChangeNothing) {
  Launch launch;
  launch.args = {"data.txt", "--help", "-v", "results.txt", ""};
  const std::pair<std::string, std::string> runs[] = {
      {FourPoints, FourPointsReport},
      {"2\r\n3 5\r\n1 2\r\n", Banner + EquationPart("y=       1.000000+       2.000000*x") + ErrorLine("200", "01B1")},
  };
  for (const auto& [data, expected] : runs) {
    WriteData(data);
    const Outcome outcome = Run(launch);
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(expected, outcome.out);
    EXPECT_EQ(expected == FourPointsReport ? 0 : 200, outcome.status);
  }
}

}  // namespace
