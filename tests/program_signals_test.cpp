// End-to-end runs of the program: signals.  Breaks while the program waits at known
// points, just before it waits, during a call that completes, while standard output's
// reader has stalled, and at random moments; SIGFPE sent by a process is a break;
// SIGQUIT keeps its default.
#include "program_harness.h"
#include "report_cases.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace program_cases;
using namespace program_harness;
namespace fs = std::filesystem;

// SIGINT, SIGTERM and SIGHUP end the run as a break: status 255, no report line, every
// byte handed to the host before it on standard output and none twice, and
// "results.txt" empty once it was created (untouched before).  So does SIGFPE sent by
// another process (only the processor's own is the divide fault).  SIGQUIT keeps the
// host's default.

// The signals that ask the run to end.
constexpr int BreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGFPE};

// Where the program waits when the signal comes; every wait is one ppoll, in which the
// break signals are let in.
enum class WaitPoint {
  OpeningData,    // in the open of "data.txt", a FIFO no one writes: before "results.txt"
  ReadingData,    // in a read of "data.txt", a FIFO holding part of the data: after it
  WritingReport,  // in the write of the report's second block to a full pipe
};

// The point's name, for test names.
const char* WaitPointName(WaitPoint point) {
  switch (point) {
    case WaitPoint::OpeningData: return "OpeningData";
    case WaitPoint::ReadingData: return "ReadingData";
    case WaitPoint::WritingReport: return "WritingReport";
  }
  return "?";
}

// A FIFO "data.txt" that holds part of the data and is kept open, so that the run waits
// for the rest; the returned handle keeps it open (-1, with a test failure, if not).
int FifoWithPartOfTheData(const fs::path& path) {
  if (mkfifo(path.c_str(), 0600) != 0) {
    ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
    return -1;
  }
  const int fifo = open(path.c_str(), O_RDWR | O_CLOEXEC);
  constexpr std::string_view PartOfTheData = "4\r\n3 5";
  if (fifo < 0 || write(fifo, PartOfTheData.data(), PartOfTheData.size()) != static_cast<ssize_t>(PartOfTheData.size())) {
    ADD_FAILURE() << "filling the FIFO: " << std::strerror(errno);
  }
  return fifo;
}

struct SignalCase {
  WaitPoint point;
  int signal;
  bool whileStopped;  // sent while the program is stopped by SIGSTOP, then SIGCONT
};

// Prints the case readably (test listings show it).
void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << SignalName(c.signal) << " while " << WaitPointName(c.point) << (c.whileStopped ? ", program stopped" : "");
}

// Every point with each break signal, sent directly and while stopped, and SIGQUIT once.
std::vector<SignalCase> AllSignalCases() {
  std::vector<SignalCase> cases;
  for (const WaitPoint point : {WaitPoint::OpeningData, WaitPoint::ReadingData, WaitPoint::WritingReport}) {
    for (const int signal : BreakSignals) {
      for (const bool stopped : {false, true}) cases.push_back({point, signal, stopped});
    }
  }
  cases.push_back({WaitPoint::WritingReport, SIGQUIT, false});
  return cases;
}

class SignalWhileWaiting : public ProgramRun, public ::testing::WithParamInterface<SignalCase> {};

// The program is seen waiting at the point (/proc: the call it sleeps in, state S)
// before the signal is sent; with `whileStopped` it is stopped first, so the signal
// arrives while it cannot run and is handled when it continues.  For the full pipe the
// test reads nothing until then: the pipe takes the first block and not the second.
// After the signal it reads everything: the block in flight comes out whole, written
// either by the end sequence or, when the reading made room before the program saw
// the signal, by the waiting write itself (the break is then honoured after it).
TEST_P(SignalWhileWaiting, EndsAsABreakWithEveryHandedOverByte) {
  const SignalCase& c = GetParam();
  WriteWholeFile(InWork("results.txt"), StaleResults);
  Launch launch = StdoutTo(StdoutKind::File);
  int fifo = -1;
  std::string expectedOut = Banner;
  ResultsAfter results = ResultsAfter::Emptied;
  switch (c.point) {
    case WaitPoint::OpeningData:
      ASSERT_EQ(0, mkfifo(InWork("data.txt").c_str(), 0600)) << std::strerror(errno);
      results = ResultsAfter::NotOpened;
      break;
    case WaitPoint::ReadingData:
      // Held open for reading and writing, the FIFO opens at once for the program and
      // never reaches its end: the program waits for the rest of the data.
      fifo = FifoWithPartOfTheData(InWork("data.txt"));
      ASSERT_GE(fifo, 0);
      break;
    case WaitPoint::WritingReport:
      WriteData(FourPoints);
      launch.stdoutKind = StdoutKind::Pipe;
      launch.pipeWrites = 1;
      expectedOut = Prefix(FourPointsReport, 2 * BlockSize);
      break;
  }

  Child child = Start(launch);
  ASSERT_GT(child.pid, 0);
  const bool seen = WaitFor([&] { return SleepsIn(child.pid, {SYS_ppoll}); });
  if (seen && c.whileStopped) {
    kill(child.pid, SIGSTOP);
    EXPECT_TRUE(WaitFor([&] { return ProcessState(child.pid) == 'T'; })) << "the program did not stop";
  }
  if (seen) kill(child.pid, c.signal);
  if (seen && c.whileStopped) kill(child.pid, SIGCONT);
  // A pipe drained while the killed program is still waking would take the block it
  // waited with: SIGQUIT's case is read only after the program has died.
  if (seen && c.signal == SIGQUIT) {
    EXPECT_TRUE(WaitFor([&] { return ProcessState(child.pid) == 'Z'; })) << "SIGQUIT did not end the program";
  }
  if (!seen) kill(child.pid, SIGKILL);
  const Outcome outcome = Finish(child);
  if (fifo >= 0) close(fifo);
  ASSERT_TRUE(seen) << "the program was never seen waiting there; " << Describe(outcome);
  ASSERT_TRUE(outcome.ended) << Describe(outcome);

  if (c.signal == SIGQUIT) {
    ASSERT_FALSE(outcome.exited) << "SIGQUIT keeps its default: " << Describe(outcome);
    EXPECT_EQ(SIGQUIT, outcome.signal);
    // Killed while its second block waited: only the first went out.
    EXPECT_EQ(Prefix(FourPointsReport, BlockSize), outcome.out);
    EXPECT_EQ(std::optional<std::string>(""), Results());
    return;
  }
  ASSERT_TRUE(outcome.exited) << "the signal must end the run through its exit: " << Describe(outcome);
  EXPECT_EQ(BreakStatus, outcome.status);
  EXPECT_EQ(expectedOut, outcome.out);
  ExpectResults(results, Results());
}

INSTANTIATE_TEST_SUITE_P(Points, SignalWhileWaiting, ::testing::ValuesIn(AllSignalCases()),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(WaitPointName(info.param.point)) + "_" + SignalName(info.param.signal) +
                                  (info.param.whileStopped ? "_WhileStopped" : "");
                         });

// A signal that arrives while a call is under way and cannot cut it short (a disk
// write, say): the watcher holds the call, sends the signal, and lets the call run
// whole.  Nothing interrupts the call, so only the check after it can honour the
// break: the run must end right there, before it hands over another byte.
//   - the report's second block: the run ends with its first 256 bytes (without the
//     check, it would go on to the end of the report);
//   - the results table: the table is on disk when the break is honoured; the end
//     sequence empties it again;
//   - the report's last write-out, made before the results file is closed: the report
//     is whole, but the run ends as a break and the table is emptied again;
//   - the results file's close: once it has succeeded the run's outcome is decided, a
//     break changes nothing, the run ends with 0 and the whole table.
TEST_F(ProgramRun, SignalDuringACallThatCompletes) {
  struct Case {
    const char* name;
    HostCallKind kind;
    const char* target;
    std::size_t index;
    int status;
    std::string expectedOut;
    ResultsAfter results;
  };
  const Case cases[] = {
      {"write of the report's second block", HostCallKind::Write, "stdout", 1, BreakStatus,
       Prefix(FourPointsReport, 2 * BlockSize), ResultsAfter::Emptied},
      {"write of the results table", HostCallKind::Write, "results.txt", 0, BreakStatus, FourPointsReport,
       ResultsAfter::Emptied},
      {"report's last write-out", HostCallKind::Write, "stdout", 3, BreakStatus, FourPointsReport,
       ResultsAfter::Emptied},
      {"close of results.txt", HostCallKind::Close, "results.txt", 0, 0, FourPointsReport, ResultsAfter::Written},
  };
  for (const Case& c : cases) {
    for (const int signal : BreakSignals) {
      SCOPED_TRACE(std::string(SignalName(signal)) + " during the " + c.name);
      WriteData(FourPoints);
      WriteWholeFile(InWork("results.txt"), StaleResults);
      Verdict signalFirst;
      signalFirst.signal = signal;
      const Outcome outcome = Run(StdoutTo(StdoutKind::File), AtCall(c.kind, c.target, c.index, signalFirst));
      if (outcome.watchUnavailable) GTEST_SKIP() << "the host does not let the test watch the program's calls";
      ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
      EXPECT_EQ(c.status, outcome.status);
      EXPECT_EQ(c.expectedOut, outcome.out);
      ExpectResults(c.results, Results());
    }
  }
}

// Signals at random moments of many short runs: whatever the moment, "results.txt" holds
// the whole table exactly when the run ends with 0; after a break it is empty, or as
// before when the run never came to create it.  A signal that comes before the program
// has installed its handlers kills it with the host's default, before it wrote
// anything.  Standard output is always a beginning of the report, and ends at a line
// end or a block boundary.  The moments are spread over the length of one run measured
// first; nothing depends on how they fall.
TEST_F(ProgramRun, SignalsAtRandomMomentsLeaveWholeOrEmptyResults) {
  constexpr int Runs = 300;
  // Bounds the loop's length on a slow machine; fewer runs then, never a failure.
  constexpr auto TimeBudget = std::chrono::seconds(15);

  WriteData(FourPoints);
  const auto measureStart = std::chrono::steady_clock::now();
  Child measured = Start(StdoutTo(StdoutKind::File));
  Outcome reference;
  WaitBounded(measured.pid, reference);
  const auto runLength = std::chrono::steady_clock::now() - measureStart;
  ASSERT_TRUE(reference.exited && reference.status == 0) << Describe(reference);
  const auto longest = std::chrono::duration_cast<std::chrono::microseconds>(runLength * 3 / 2).count();

  std::random_device seedSource;
  const unsigned seed = seedSource();
  SCOPED_TRACE("random seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<long long> delay(0, longest);
  const auto loopStart = std::chrono::steady_clock::now();
  for (int run = 0; run < Runs && std::chrono::steady_clock::now() - loopStart < TimeBudget; ++run) {
    const int signal = BreakSignals[static_cast<std::size_t>(run) % std::size(BreakSignals)];
    const bool earlier = run % 2 == 0;
    const StdoutKind kind = run % 4 < 2 ? StdoutKind::File : StdoutKind::Pipe;
    std::error_code ignored;
    fs::remove(InWork("results.txt"), ignored);
    if (earlier) WriteWholeFile(InWork("results.txt"), StaleResults);
    const long long wait = delay(random);

    Child child = Start(StdoutTo(kind));
    ASSERT_GT(child.pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
    kill(child.pid, signal);  // a child that has ended is a zombie until Finish reaps it
    const Outcome outcome = Finish(child);

    const std::string where = "run " + std::to_string(run) + ", " + SignalName(signal) + " after " +
                              std::to_string(wait) + " us, " + KindName(kind) + ": " + Describe(outcome);
    ASSERT_TRUE(outcome.ended) << where;
    const std::optional<std::string> results = Results();
    const std::optional<std::string> before =
        earlier ? std::optional<std::string>(StaleResults) : std::optional<std::string>();
    if (!outcome.exited) {
      ASSERT_EQ(signal, outcome.signal) << where;
      ASSERT_EQ("", outcome.out) << where;
      ASSERT_EQ(before, results) << where;
      continue;
    }
    if (outcome.status == 0) {
      ASSERT_EQ(FourPointsReport, outcome.out) << where;
      ASSERT_EQ(std::optional<std::string>(FourPointsTable), results) << where;
      continue;
    }
    ASSERT_EQ(BreakStatus, outcome.status) << where;
    ASSERT_TRUE(results == std::optional<std::string>("") || results == before)
        << where << "; results.txt: " << results.value_or("(none)");
    ASSERT_EQ(FourPointsReport.substr(0, outcome.out.size()), outcome.out) << where;
    const bool atLineEnd = outcome.out.empty() || outcome.out.size() % BlockSize == 0 ||
                           outcome.out.compare(outcome.out.size() - 2, 2, CrLf) == 0;
    ASSERT_TRUE(atLineEnd) << where << "; standard output: " << outcome.out;
  }
}

// A break is never lost: one that arrives while the program is in the call just before
// it waits (the read that finds the FIFO empty, or the wait's own call, held by the
// watcher until the signal is sent) ends the run as a break, as one during the wait
// does.
TEST_F(ProgramRun, BreakJustBeforeAWaitIsNotLost) {
  struct Case {
    const char* name;
    HostCallKind kind;
    std::size_t index;  // of the calls of that kind on "data.txt"
  };
  // The first read takes the bytes there are; the open's wait for them is ppoll 0.
  const Case cases[] = {
      {"the read that finds the FIFO empty", HostCallKind::Read, 1},
      {"the wait for more data", HostCallKind::Ppoll, 1},
  };
  for (const Case& c : cases) {
    for (const int signal : BreakSignals) {
      SCOPED_TRACE(std::string(SignalName(signal)) + " during " + c.name);
      std::error_code ignored;
      fs::remove(InWork("data.txt"), ignored);
      WriteWholeFile(InWork("results.txt"), StaleResults);
      const int fifo = FifoWithPartOfTheData(InWork("data.txt"));
      Launch launch = StdoutTo(StdoutKind::File);
      launch.alsoWatched = {HostCallKind::Ppoll};
      Verdict signalFirst;
      signalFirst.signal = signal;
      const Outcome outcome = Run(launch, AtCall(c.kind, "data.txt", c.index, signalFirst));
      if (fifo >= 0) close(fifo);
      if (outcome.watchUnavailable) GTEST_SKIP() << "the host does not let the test watch the program's calls";
      ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
      EXPECT_EQ(BreakStatus, outcome.status);
      EXPECT_EQ(Banner, outcome.out);
      ExpectResults(ResultsAfter::Emptied, Results());
    }
  }
}

// A break always ends the run within a bounded time, even while standard output's
// reader takes nothing (a full pipe no one reads): the run waits for its block in
// flight for one second, then ends with 255; a second break ends it at once.  The same
// holds when the run is already ending with a failure (an invalid Y, 106) and waits to
// write out the banner's tail: the break then ends it with 255 and no report line.  The
// reader reads only after the run has ended: it finds the first block and nothing
// more, and "results.txt" is empty.  The bound asserted is a safety bound, twice the
// grace; bench/break measures the time.
TEST_F(ProgramRun, BreakEndsARunWhoseReaderHasStalled) {
  constexpr auto SafetyBound = std::chrono::seconds(2);
  struct Case {
    const char* name;
    const char* data;
    std::vector<int> signals;
  };
  const Case cases[] = {
      {"one break", FourPoints, {SIGTERM}},
      {"a second break", FourPoints, {SIGTERM, SIGINT}},
      {"a break while a failed run writes out", "3\r\n1 x 3\r\n1 2 3\r\n", {SIGHUP}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteData(c.data);
    WriteWholeFile(InWork("results.txt"), StaleResults);
    Launch launch = StdoutTo(StdoutKind::Pipe);
    launch.pipeWrites = 1;
    Child child = Start(launch);
    ASSERT_GT(child.pid, 0);
    const bool stalled = WaitFor([&] { return SleepsIn(child.pid, {SYS_ppoll}); });
    const auto sent = std::chrono::steady_clock::now();
    for (const int signal : c.signals) kill(child.pid, signal);
    const bool ended = WaitFor([&] { return ProcessState(child.pid) == 'Z'; });
    const auto took = std::chrono::steady_clock::now() - sent;
    const Outcome outcome = Finish(child);
    ASSERT_TRUE(stalled) << "the run was never seen waiting for the reader; " << Describe(outcome);
    ASSERT_TRUE(ended) << Describe(outcome);
    EXPECT_LT(took, SafetyBound);
    ASSERT_TRUE(outcome.exited) << Describe(outcome);
    EXPECT_EQ(BreakStatus, outcome.status);
    EXPECT_EQ(Prefix(FourPointsReport, BlockSize), outcome.out);
    ExpectResults(ResultsAfter::Emptied, Results());
  }
}

}  // namespace
