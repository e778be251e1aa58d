// The report cases of the end-to-end tests (report_cases.h), run through the library in
// memory: the same standard output and status, byte for byte, as their documented
// figures; results.txt empty unless the status is 0, and then the very table the
// program's process leaves in its directory for the same data.
#include "program_harness.h"
#include "report_cases.h"

#include <gtest/gtest.h>

#include <lsqfit/lsqfit.h>

#include <cstddef>
#include <optional>
#include <string>

namespace {

using namespace program_cases;
using namespace program_harness;

class LibraryReport : public ProgramRun, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(LibraryReport, SameBytesAsTheProgram) {
  const ReportCase& c = ReportCases()[GetParam()];
  const lsqfit::RunResult run = c.data ? lsqfit::RunOnBytes(c.data->data(), c.data->size()) : lsqfit::RunWithoutData();
  EXPECT_EQ(c.expectedOut, run.report);
  EXPECT_EQ(c.expectedStatus, run.status);
  if (c.results != ResultsAfter::Written) {
    EXPECT_EQ("", run.results);
    return;
  }
  EXPECT_EQ(0u, run.results.rfind(ResultsHeader, 0)) << run.results;
  if (std::string(c.name) == "FourPoints") {
    EXPECT_EQ(FourPointsTable, run.results);
  } else if (std::string(c.name) == "FourPointsReversed") {
    EXPECT_EQ(FourPointsReversedTable, run.results);
  }

  // The program's process on the same data leaves the same table.
  WriteData(*c.data);
  const Outcome outcome = Run(StdoutTo(StdoutKind::File));
  ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
  EXPECT_EQ(outcome.status, run.status);
  EXPECT_EQ(outcome.out, run.report);
  EXPECT_EQ(std::optional<std::string>(run.results), Results());
}

// The same cases through a run in a directory that holds an earlier results.txt: the
// same bytes and status, and results.txt left in the directory as the program leaves it
// (untouched before it is opened, emptied, or the table, the one RunOnBytes gives).
TEST_P(LibraryReport, InADirectoryAsTheProgramRunsThere) {
  const ReportCase& c = ReportCases()[GetParam()];
  if (c.data) WriteData(*c.data);
  WriteWholeFile(InWork("results.txt"), StaleResults);
  const lsqfit::RunResult run = lsqfit::RunInDirectory(work_, true);
  EXPECT_EQ(c.expectedOut, run.report);
  EXPECT_EQ(c.expectedStatus, run.status);
  switch (c.results) {
    case ResultsAfter::NotOpened:
      EXPECT_EQ(std::optional<std::string>(StaleResults), Results()) << "an earlier results.txt must stay";
      break;
    case ResultsAfter::Emptied:
      EXPECT_EQ(std::optional<std::string>(""), Results()) << "results.txt must exist and be empty";
      EXPECT_EQ("", run.results);
      break;
    case ResultsAfter::Written:
      EXPECT_EQ(std::optional<std::string>(lsqfit::RunOnBytes(c.data->data(), c.data->size()).results), Results());
      EXPECT_EQ(Results(), std::optional<std::string>(run.results));
      break;
  }
  if (c.data) {
    EXPECT_EQ(c.data, ReadWholeFile(InWork("data.txt"))) << "data.txt is only ever read";
  }

  // Without writing, the directory's results.txt is not touched, whatever the run.
  WriteWholeFile(InWork("results.txt"), StaleResults);
  const lsqfit::RunResult read = lsqfit::RunInDirectory(work_, false);
  EXPECT_EQ(c.expectedOut, read.report);
  EXPECT_EQ(run.results, read.results);
  EXPECT_EQ(std::optional<std::string>(StaleResults), Results());
}

INSTANTIATE_TEST_SUITE_P(Cases, LibraryReport, ::testing::Range(std::size_t{0}, ReportCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(ReportCases()[info.param].name);
                         });

}  // namespace
