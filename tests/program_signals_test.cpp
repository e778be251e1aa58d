// End-to-end runs of the program: signals.  Breaks while the program waits at known
// points, during a write that completes, and at random moments; SIGQUIT keeps its
// default.
#include "program_harness.h"
#include "report_cases.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <functional>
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
// "results.txt" empty once it was created (untouched before).  SIGQUIT keeps the host's
// default.

// Where the program waits when the signal comes.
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
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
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
  std::function<bool(pid_t)> waiting;
  std::string expectedOut = Banner;
  ResultsAfter results = ResultsAfter::Emptied;
  switch (c.point) {
    case WaitPoint::OpeningData:
      ASSERT_EQ(0, mkfifo(InWork("data.txt").c_str(), 0600)) << std::strerror(errno);
      waiting = SleepsInOpen;
      results = ResultsAfter::NotOpened;
      break;
    case WaitPoint::ReadingData: {
      ASSERT_EQ(0, mkfifo(InWork("data.txt").c_str(), 0600)) << std::strerror(errno);
      // Held open for reading and writing, the FIFO opens at once for the program and
      // never reaches its end: the program waits for the rest of the data.
      fifo = open(InWork("data.txt").c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(fifo, 0) << std::strerror(errno);
      constexpr std::string_view PartOfTheData = "4\r\n3 5";
      ASSERT_EQ(static_cast<ssize_t>(PartOfTheData.size()), write(fifo, PartOfTheData.data(), PartOfTheData.size()));
      waiting = [](pid_t pid) { return SleepsIn(pid, {SYS_read}); };
      break;
    }
    case WaitPoint::WritingReport:
      WriteData(FourPoints);
      launch.stdoutKind = StdoutKind::Pipe;
      launch.pipeRoom = BlockSize;
      waiting = [](pid_t pid) { return SleepsIn(pid, {SYS_write}); };
      expectedOut = Prefix(FourPointsReport, 2 * BlockSize);
      break;
  }

  Child child = Start(launch);
  ASSERT_GT(child.pid, 0);
  const bool seen = WaitFor([&] { return waiting(child.pid); });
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

// A signal that arrives while a write is under way and cannot cut it short (a disk
// write, say): the watcher holds the write, sends the signal, and lets the write run
// whole.  Nothing interrupts the call, so only the check after the write can honour the
// break: the run must end right there, before it hands over another byte.
//   - the report's second block: the run ends with its first 256 bytes (without the
//     check, it would go on to the end of the report);
//   - the results table: the table is on disk when the break is honoured; the end
//     sequence empties it again;
//   - the end sequence's write-out: the run is already ending, a break changes nothing,
//     the run ends with 0 and the whole table.
TEST_F(ProgramRun, SignalDuringAWriteThatCompletes) {
  struct Case {
    const char* name;
    const char* target;
    std::size_t index;
    int status;
    std::string expectedOut;
    ResultsAfter results;
  };
  const Case cases[] = {
      {"the report's second block", "stdout", 1, BreakStatus, Prefix(FourPointsReport, 2 * BlockSize),
       ResultsAfter::Emptied},
      {"the results table", "results.txt", 0, BreakStatus, FourPointsReport, ResultsAfter::Emptied},
      {"the end sequence's write-out", "stdout", 3, 0, FourPointsReport, ResultsAfter::Written},
  };
  for (const Case& c : cases) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(SignalName(signal)) + " during the write of " + c.name);
      WriteData(FourPoints);
      WriteWholeFile(InWork("results.txt"), StaleResults);
      Verdict signalFirst;
      signalFirst.signal = signal;
      const Outcome outcome = Run(StdoutTo(StdoutKind::File), AtCall(HostCallKind::Write, c.target, c.index, signalFirst));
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
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};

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
    const int signal = signals[static_cast<std::size_t>(run) % std::size(signals)];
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

}  // namespace
