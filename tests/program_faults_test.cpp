// End-to-end runs of the program: faults of its surroundings.  A full device, closed
// standard output, directories in place of files, a pipe whose reader goes away,
// file-size limits, host calls that fail with an I/O error (through the watcher), a
// write of standard output that fails once, a full non-blocking pipe, and standard
// output into the data file.
#include "program_harness.h"
#include "report_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/syscall.h>

namespace {

using namespace program_cases;
using namespace program_harness;
namespace fs = std::filesystem;

// Standard output is a device that takes no byte: the first hand-over fails with the
// disk write error, and the run ends with its status.
TEST_F(ProgramRun, StandardOutputFull) {
  WriteData(FourPoints);
  const Outcome outcome = Run(StdoutTo(StdoutKind::DevFull));
  ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
  EXPECT_EQ(101, outcome.status);
}

// Standard output closed: writing it fails with "invalid file handle" (6).  No file the
// program opens may take the free number 1 (or 0) and so receive report bytes: the data
// file keeps its bytes and "results.txt", if it was created at all, stays empty.
TEST_F(ProgramRun, StandardOutputClosed) {
  for (const bool stdinClosed : {false, true}) {
    SCOPED_TRACE(stdinClosed ? "standard input closed too" : "standard input open");
    WriteData(FourPoints);
    std::error_code ignored;
    fs::remove(InWork("results.txt"), ignored);
    const Outcome outcome = Run(StdoutTo(StdoutKind::Closed, stdinClosed));
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(6, outcome.status);
    EXPECT_EQ(std::optional<std::string>(FourPoints), ReadWholeFile(InWork("data.txt")));
    const std::optional<std::string> results = Results();
    if (results) {
      EXPECT_EQ("", *results);
    }
  }
}

// A directory in place of a file: opening it is "access denied" (5), reported at the
// open that met it.
TEST_F(ProgramRun, ResultsFileIsADirectory) {
  WriteData(FourPoints);
  fs::create_directory(InWork("results.txt"));
  const Outcome outcome = Run(StdoutTo(StdoutKind::Pipe));
  ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
  EXPECT_EQ(5, outcome.status);
  EXPECT_EQ(Banner + ErrorLine("005", "0021"), outcome.out);
  EXPECT_TRUE(fs::is_directory(InWork("results.txt")));
  EXPECT_EQ(std::optional<std::string>(FourPoints), ReadWholeFile(InWork("data.txt")));
}

TEST_F(ProgramRun, DataFileIsADirectory) {
  fs::create_directory(InWork("data.txt"));
  const Outcome outcome = Run(StdoutTo(StdoutKind::Pipe));
  ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
  EXPECT_EQ(5, outcome.status);
  EXPECT_EQ(Banner + ErrorLine("005", "0020"), outcome.out);
  EXPECT_FALSE(fs::exists(InWork("results.txt")));
}

// The reader of standard output (a pipe) goes away: before the program starts, or as
// the program makes its second write (the block that line 9 fills) or its last (the
// report's last write-out, after the results table was written).  The write that meets
// the closed pipe fails with "write fault" (160), at the statement whose block it
// was; the program is not killed by SIGPIPE, not even by the report line's own write.
// The report line is attempted, starting a line of its own (the watcher sees its
// bytes; no reader can), and "results.txt" is empty once it was created.
TEST_F(ProgramRun, ReaderOfStandardOutputGone) {
  struct Case {
    const char* name;
    std::optional<std::size_t> atWrite;  // nullopt: before the start
    const char* offset;
    ResultsAfter results;
  };
  const Case cases[] = {
      {"before the first write", std::nullopt, "0014", ResultsAfter::NotOpened},
      {"at the second block", 1, "0041", ResultsAfter::Emptied},
      {"at the report's last write-out", 3, "0053", ResultsAfter::Emptied},
  };
  for (const Case& c : cases) {
    for (const bool watched : {false, true}) {
      if (!watched && c.atWrite) continue;  // only the watcher can time the reader's end
      SCOPED_TRACE(std::string("reader gone ") + c.name + (watched ? ", watched" : ""));
      WriteData(FourPoints);
      WriteWholeFile(InWork("results.txt"), StaleResults);
      Launch launch = StdoutTo(StdoutKind::Pipe);
      launch.readerGone = !c.atWrite;
      launch.watch = watched;
      Verdict closeReader;
      closeReader.closeReader = true;
      const Watch watch = c.atWrite ? AtCall(HostCallKind::Write, "stdout", *c.atWrite, closeReader) : Watch{};
      Child child = Start(launch);
      const Outcome outcome = Finish(child, watch);
      if (outcome.watchUnavailable) GTEST_SKIP() << "the host does not let the test watch the program's calls";
      ASSERT_TRUE(outcome.ended) << Describe(outcome);
      ASSERT_TRUE(outcome.exited) << "a broken pipe must end the run with its code: " << Describe(outcome);
      EXPECT_EQ(160, outcome.status);
      ExpectResults(c.results, Results());
      EXPECT_EQ(FourPointsReport.substr(0, outcome.out.size()), outcome.out);
      if (watched) {
        std::vector<std::string> writes = StdoutWrites(outcome);
        ASSERT_FALSE(writes.empty());
        const std::size_t taken = BlockSize * c.atWrite.value_or(0);
        EXPECT_EQ(ErrorLineAfter(Prefix(FourPointsReport, taken), "160", c.offset), writes.back());
        writes.pop_back();
        std::string attempted;
        for (const std::string& bytes : writes) attempted += bytes;
        // Each write met the closed pipe or went out whole: no byte twice, none skipped.
        EXPECT_EQ(FourPointsReport.substr(0, attempted.size()), attempted);
        EXPECT_LE(std::min(BlockSize * (c.atWrite.value_or(0) + 1), FourPointsReport.size()), attempted.size());
      }
    }
  }
}

// Standard output to a regular file under a file-size limit (SIGXFSZ at its default in
// the child): a write past the limit stores part of a block or nothing, and the run
// ends with "disk write error" (101), never with 0 and never by SIGXFSZ.  The failure
// belongs to the statement whose byte filled the block that could not be stored (byte
// offsets at FourPoints and BigCoefficients); a cut in the last block, which only the
// report's last write-out hands over, is reported at 0053.  The file holds exactly the
// bytes up to the limit.  The limit refuses the report line too: the watcher sees that
// it was attempted, starting a line of its own, as the last write to standard output.
TEST_F(ProgramRun, FileSizeLimitOnStandardOutput) {
  struct Case {
    const char* data;
    const std::string& report;
    rlim_t limit;
    const char* offset;  // null: the run ends with 0
    ResultsAfter results;
  };
  const Case cases[] = {
      {FourPoints, FourPointsReport, 0, "0014", ResultsAfter::NotOpened},
      {FourPoints, FourPointsReport, 100, "0014", ResultsAfter::NotOpened},
      {FourPoints, FourPointsReport, 128, "0041", ResultsAfter::Emptied},
      {FourPoints, FourPointsReport, 256, "0047", ResultsAfter::Emptied},  // the Sb2 line
      {FourPoints, FourPointsReport, 384, "0053", ResultsAfter::Emptied},
      {FourPoints, FourPointsReport, 390, "0053", ResultsAfter::Emptied},  // one byte short
      {FourPoints, FourPointsReport, 391, nullptr, ResultsAfter::Written},
      {BigCoefficients, BigCoefficientsReport, 256, "0045", ResultsAfter::Emptied},  // the So2 line
      {BigCoefficients, BigCoefficientsReport, 384, "0053", ResultsAfter::Emptied},
  };
  for (const Case& c : cases) {
    for (const bool watched : {false, true}) {
      SCOPED_TRACE(std::string(c.data == FourPoints ? "four points" : "big coefficients") + ", file size limit " +
                   std::to_string(c.limit) + (watched ? ", watched" : ""));
      WriteData(c.data);
      WriteWholeFile(InWork("results.txt"), StaleResults);
      Launch launch = StdoutTo(StdoutKind::File);
      launch.fileSizeLimit = c.limit;
      launch.watch = watched;
      const Outcome outcome = Run(launch);
      if (outcome.watchUnavailable) GTEST_SKIP() << "the host does not let the test watch the program's calls";
      ASSERT_TRUE(outcome.ended) << Describe(outcome);
      ASSERT_TRUE(outcome.exited) << "a file-size limit must end the run with its code: " << Describe(outcome);
      EXPECT_EQ(c.offset ? 101 : 0, outcome.status);
      EXPECT_EQ(Prefix(c.report, c.limit), outcome.out);
      ExpectResults(c.results, Results());
      if (watched) {
        const std::vector<std::string> writes = StdoutWrites(outcome);
        ASSERT_FALSE(writes.empty());
        if (c.offset) {
          EXPECT_EQ(ErrorLineAfter(outcome.out, "101", c.offset), writes.back());
        }
        for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
          EXPECT_EQ(std::string::npos, writes[i].find("Runtime error")) << "write " << i;
        }
      }
    }
  }
}

// Host calls failing as on a faulty device (the watcher answers the call with EIO; a
// watched run is otherwise the real one): an I/O error on opening a file, "data.txt"
// or "results.txt" alike, is a read fault (161), on reading one too; on writing or
// closing, it is a write fault (160).  Each is reported at the
// location of its statement, after the report lines written before it, and
// "results.txt" is empty once it was created.
TEST_F(ProgramRun, HostCallFailsWithAnIoError) {
  struct Case {
    const char* name;
    HostCallKind kind;
    const char* target;
    std::string expectedOut;
    int status;
    ResultsAfter results;
  };
  const Case cases[] = {
      {"opening data.txt", HostCallKind::Open, "data.txt", Banner + ErrorLine("161", "0020"), 161,
       ResultsAfter::NotOpened},
      {"creating results.txt", HostCallKind::Open, "results.txt", Banner + ErrorLine("161", "0021"), 161,
       ResultsAfter::NotOpened},
      {"reading data.txt", HostCallKind::Read, "data.txt", Banner + ErrorLine("161", "0030"), 161,
       ResultsAfter::Emptied},
      {"closing data.txt", HostCallKind::Close, "data.txt", FourPointsReport + ErrorLine("160", "0050"), 160,
       ResultsAfter::Emptied},
      {"writing the results table", HostCallKind::Write, "results.txt", FourPointsReport + ErrorLine("160", "0051"),
       160, ResultsAfter::Emptied},
      {"closing results.txt", HostCallKind::Close, "results.txt", FourPointsReport + ErrorLine("160", "0052"), 160,
       ResultsAfter::Emptied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("EIO on ") + c.name);
    WriteData(FourPoints);
    WriteWholeFile(InWork("results.txt"), StaleResults);
    Verdict fail;
    fail.error = EIO;
    const Outcome outcome = Run(StdoutTo(StdoutKind::File), AtCall(c.kind, c.target, 0, fail));
    if (outcome.watchUnavailable) GTEST_SKIP() << "the host does not let the test watch the program's calls";
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(c.status, outcome.status);
    EXPECT_EQ(c.expectedOut, outcome.out);
    ExpectResults(c.results, Results());
    EXPECT_EQ(std::optional<std::string>(FourPoints), ReadWholeFile(InWork("data.txt")));
  }
}

// One write of standard output fails (EIO) and the host takes every later one.  What
// was stored after the failure is the tail of a line whose head is lost: none of it
// goes out, not even at the end.  The report line starts a line of its own: CR LF
// goes first when the bytes out end inside a line.  Standard output is a beginning of
// the report made of whole lines, or a cut line closed by CR LF, then the report line.
TEST_F(ProgramRun, FailedWriteLeavesNoFragment) {
  struct Case {
    std::size_t failingWrite;  // of standard output
    std::size_t blocksOut;     // the 128-byte blocks that went out before it
    const char* offset;
    ResultsAfter results;
  };
  const Case cases[] = {
      {0, 0, "0014", ResultsAfter::NotOpened},  // nothing out: the line starts at once
      {1, 1, "0041", ResultsAfter::Emptied},    // the first block ends inside a credit line
      {3, 3, "0053", ResultsAfter::Emptied},    // the report's last write-out
  };
  for (const StdoutKind kind : {StdoutKind::File, StdoutKind::Pipe}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("write ") + std::to_string(c.failingWrite) + " of standard output fails, to a " +
                   KindName(kind));
      WriteData(FourPoints);
      WriteWholeFile(InWork("results.txt"), StaleResults);
      Verdict fail;
      fail.error = EIO;
      const Outcome outcome = Run(StdoutTo(kind), AtCall(HostCallKind::Write, "stdout", c.failingWrite, fail));
      if (outcome.watchUnavailable) GTEST_SKIP() << "the host does not let the test watch the program's calls";
      ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
      EXPECT_EQ(160, outcome.status);
      const std::string before = Prefix(FourPointsReport, c.blocksOut * BlockSize);
      EXPECT_EQ(before + ErrorLineAfter(before, "160", c.offset), outcome.out);
      ExpectResults(c.results, Results());
    }
  }
}

// Standard output is a pipe whose description the parent made non-blocking, and it is
// full: the program does not take EAGAIN for a failure, nor change the description,
// but waits until the reader makes room, and the run ends as usual.
TEST_F(ProgramRun, FullNonBlockingPipeIsWaitedOut) {
  WriteData(FourPoints);
  Launch launch = StdoutTo(StdoutKind::Pipe);
  launch.pipeWrites = 0;
  launch.nonBlockingPipe = true;
  Child child = Start(launch);
  ASSERT_GT(child.pid, 0);
  // The reader takes nothing until the program waits.
  const bool waited = WaitFor([&] { return SleepsIn(child.pid, {SYS_ppoll}); });
  const Outcome outcome = Finish(child);
  EXPECT_TRUE(waited) << "the program was never seen waiting for room";
  ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
  EXPECT_EQ(0, outcome.status);
  EXPECT_EQ(FourPointsReport, outcome.out);
  EXPECT_EQ(std::optional<std::string>(FourPointsTable), Results());
}

// Standard output into "data.txt" (`lsqfit >> data.txt`, `lsqfit 1<> data.txt`): every
// byte of the run, the report line's too, would go into the data.  The run is refused
// before it writes anything, with "access denied" (5), and creates no results file.
// So is a run whose standard output or "data.txt" cannot be examined (EIO: a read
// fault, 161), whatever they are.
TEST_F(ProgramRun, StandardOutputIntoTheDataFileIsRefused) {
  for (const StdoutKind kind : {StdoutKind::AppendToData, StdoutKind::ReadWriteData}) {
    SCOPED_TRACE(KindName(kind));
    WriteData(FourPoints);
    const Outcome outcome = Run(StdoutTo(kind));
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(5, outcome.status);
    EXPECT_EQ(std::optional<std::string>(FourPoints), ReadWholeFile(InWork("data.txt")));
    EXPECT_FALSE(Results().has_value());
  }
  for (const char* examined : {"stdout", "data.txt"}) {
    SCOPED_TRACE(std::string("the examination of ") + examined + " fails");
    WriteData(FourPoints);
    Launch launch = StdoutTo(StdoutKind::File);
    launch.alsoWatched = {HostCallKind::Fstat, HostCallKind::Newfstatat, HostCallKind::Statx};
    const Watch watch = [&](const HostCall& call) {
      Verdict verdict;
      if (call.target == examined && call.kind != HostCallKind::Write) verdict.error = EIO;
      return verdict;
    };
    const Outcome outcome = Run(launch, watch);
    if (outcome.watchUnavailable) GTEST_SKIP() << "the host does not let the test watch the program's calls";
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(161, outcome.status);
    EXPECT_EQ("", outcome.out);
    EXPECT_EQ(std::optional<std::string>(FourPoints), ReadWholeFile(InWork("data.txt")));
    EXPECT_FALSE(Results().has_value());
  }
}

}  // namespace
