// End-to-end runs of the finished lsqfit binary: each case writes "data.txt" into a
// fresh directory, runs the program there (fork/exec, no shell, standard input from
// /dev/null) and compares the bytes of standard output, the exit status and the files
// the run leaves behind.
//
// The expected report lines are the documented figures for these point sets; the
// locations in the run-time error lines are the program's documented table
// (locations.h).  Every wait on a child is bounded: a child that does not end within
// the safety bound is killed with SIGKILL and the case fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr char CrLf[] = "\r\n";

// Safety bound for every wait on a child, in poll steps: generous enough for a
// sanitizer build on a loaded machine.  It only keeps the suite from hanging; no case
// asserts anything about time.
constexpr int PollStepMilliseconds = 10;
constexpr int MaxPollSteps = 60'000 / PollStepMilliseconds;

// The status of a child that could not be started (chdir, redirection or exec failed).
constexpr int ChildSetupFailedStatus = 127;

// Joins the lines, each followed by CR LF.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += CrLf;
  }
  return text;
}

// Report lines 1 to 7.
const std::string Banner = Lines({
    " ",
    " ",
    " ",
    "Program for calculation of equation coefficients by least squares method.",
    "Input: data.txt (the count N, then N values of Y, then N values of X).",
    "Output: the line y = a + b*x and the variances of the fit.",
    "lsqfit 1.0",
});

// Report lines 8 to 11, around the given equation line.
std::string EquationPart(std::string_view equation) {
  return Lines({" ", "We obtain the following result:", equation, " "});
}

// Report lines 12 to 15.
std::string VariancePart(std::string_view so2, std::string_view sa2, std::string_view sb2) {
  return Lines({"Variances of values scattering:", so2, sa2, sb2});
}

// The run-time error report line for `code` (three digits) at 0000:`offset`.
std::string ErrorLine(std::string_view code, std::string_view offset) {
  return "Runtime error " + std::string(code) + " at 0000:" + std::string(offset) + "." + CrLf;
}

// The four-point example: N = 4, Y = 3 5 6 9, X = 1 2 3 4, CR LF line ends.
constexpr char FourPoints[] = "4\r\n3 5 6 9\r\n1 2 3 4\r\n";
constexpr char FourPointsReversed[] = "4\r\n9 6 5 3\r\n1 2 3 4\r\n";
const std::string FourPointsReport =
    Banner + EquationPart("y=       1.000000+       1.900000*x") +
    VariancePart("So2=0.3500000000", "Sa2=0.5250000000", "Sb2=0.0700000000");

// 100 points (the capacity) on the line y = 1 + 2x, x = 1..100: every sum, product
// and quotient is an integer below 2^40 (NumA = 8332500 = Det, NumB = 16665000), so
// the fit is exact: a = 1, b = 2, every residual and variance zero.
std::string HundredPointsOnALine() {
  constexpr int Points = 100;
  std::string text = std::to_string(Points) + CrLf;
  for (int x = 1; x <= Points; ++x) text += std::to_string(1 + 2 * x) + (x % 10 == 0 ? CrLf : " ");
  for (int x = 1; x <= Points; ++x) text += std::to_string(x) + (x % 10 == 0 ? CrLf : " ");
  return text;
}

enum class StdoutKind { Pipe, File, DevFull, Closed };

const char* KindName(StdoutKind kind) {
  switch (kind) {
    case StdoutKind::Pipe: return "Pipe";
    case StdoutKind::File: return "File";
    case StdoutKind::DevFull: return "DevFull";
    case StdoutKind::Closed: return "Closed";
  }
  return "?";
}

struct Launch {
  StdoutKind stdoutKind = StdoutKind::Pipe;
  bool stdinClosed = false;
  std::vector<std::string> args;  // after argv[0]
  rlim_t fileSizeLimit = RLIM_INFINITY;  // bytes any file the child writes may hold
};

struct Outcome {
  bool ended = false;   // false: still running at the safety bound, killed
  bool exited = false;  // ended through exit (not by a signal)
  int status = -1;      // the exit status when exited
  int signal = 0;       // the terminating signal otherwise
  std::string out;      // standard output bytes (Pipe and File only)
};

// Readable form of how a child ended, for failure messages.
std::string Describe(const Outcome& outcome) {
  if (!outcome.ended) return "did not end within the safety bound (killed)";
  if (outcome.exited) return "exited with status " + std::to_string(outcome.status);
  return "killed by signal " + std::to_string(outcome.signal);
}

// Waits for `pid` within the safety bound; kills it with SIGKILL past the bound.
// Fills ended/exited/status/signal of `outcome`.
void WaitBounded(pid_t pid, Outcome& outcome) {
  int raw = 0;
  for (int step = 0; step < MaxPollSteps; ++step) {
    const pid_t got = waitpid(pid, &raw, WNOHANG);
    if (got == pid) {
      outcome.ended = true;
      outcome.exited = WIFEXITED(raw);
      outcome.status = outcome.exited ? WEXITSTATUS(raw) : -1;
      outcome.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
      return;
    }
    if (got < 0 && errno != EINTR) return;
    usleep(PollStepMilliseconds * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &raw, 0);
}

std::optional<std::string> ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// A fresh directory per case: `work` is the program's current directory, standard
// output files live beside it so that the program's own directory holds only what the
// case put there.
class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lsqfit-program-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "mkdtemp: " << std::strerror(errno);
    root_ = pattern;
    work_ = root_ / "work";
    fs::create_directory(work_);
  }

  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  fs::path InWork(std::string_view name) const { return work_ / name; }
  void WriteData(std::string_view bytes) { WriteWholeFile(InWork("data.txt"), bytes); }

  // Starts the program in `work` with the given redirections; returns its pid and, for
  // StdoutKind::Pipe, the read end of its standard output in `pipeRead`.
  pid_t Start(const Launch& launch, int& pipeRead) {
    pipeRead = -1;
    int pipeFds[2] = {-1, -1};
    if (launch.stdoutKind == StdoutKind::Pipe && pipe2(pipeFds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2: " << std::strerror(errno);
      return -1;
    }
    // Everything the child needs is prepared before fork: it only makes system calls.
    const std::string binary = LSQFIT_BINARY;
    const std::string workDir = work_.string();
    const std::string stdoutFile = StdoutPath().string();
    std::vector<std::string> argStrings{binary};
    argStrings.insert(argStrings.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(workDir.c_str()) != 0) _exit(ChildSetupFailedStatus);
      if (launch.stdinClosed) {
        close(STDIN_FILENO);
      } else {
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in < 0 || dup2(in, STDIN_FILENO) < 0) _exit(ChildSetupFailedStatus);
      }
      int out = -1;
      switch (launch.stdoutKind) {
        case StdoutKind::Pipe: out = pipeFds[1]; break;
        case StdoutKind::File: out = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644); break;
        case StdoutKind::DevFull: out = open("/dev/full", O_WRONLY | O_CLOEXEC); break;
        case StdoutKind::Closed: break;
      }
      if (launch.stdoutKind == StdoutKind::Closed) {
        close(STDOUT_FILENO);
      } else if (out < 0 || dup2(out, STDOUT_FILENO) < 0) {
        _exit(ChildSetupFailedStatus);
      }
      if (launch.fileSizeLimit != RLIM_INFINITY) {
        // Writes past the limit then fail with EFBIG instead of killing the child.
        const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
        if (signal(SIGXFSZ, SIG_IGN) == SIG_ERR || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(ChildSetupFailedStatus);
      }
      execv(argv[0], argv.data());
      _exit(ChildSetupFailedStatus);
    }
    if (launch.stdoutKind == StdoutKind::Pipe) {
      close(pipeFds[1]);
      if (pid < 0) {
        close(pipeFds[0]);
      } else {
        pipeRead = pipeFds[0];
      }
    }
    if (pid < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
    return pid;
  }

  // Collects the standard output of a started child and waits for its end, both
  // within the safety bound.
  Outcome Finish(pid_t pid, int pipeRead, StdoutKind kind) {
    Outcome outcome;
    if (pid < 0) return outcome;
    if (pipeRead >= 0) {
      char chunk[4096];
      for (int step = 0; step < MaxPollSteps; ++step) {
        pollfd ready{pipeRead, POLLIN, 0};
        if (poll(&ready, 1, PollStepMilliseconds) <= 0) continue;
        const ssize_t got = read(pipeRead, chunk, sizeof chunk);
        if (got > 0) {
          outcome.out.append(chunk, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          break;
        }
      }
      close(pipeRead);
    }
    WaitBounded(pid, outcome);
    if (kind == StdoutKind::File) outcome.out = ReadWholeFile(StdoutPath()).value_or("");
    return outcome;
  }

  Outcome Run(const Launch& launch) {
    int pipeRead = -1;
    const pid_t pid = Start(launch, pipeRead);
    return Finish(pid, pipeRead, launch.stdoutKind);
  }

  fs::path StdoutPath() const { return root_ / "stdout"; }

  fs::path root_;
  fs::path work_;
};

// ---------------------------------------------------------------------------------
// The report: one table of data files, each run with standard output to a pipe and to
// a regular file (same bytes expected), and with or without an earlier "results.txt".

// What the run leaves in "results.txt".  The program creates (or empties) it right
// after "data.txt" has been opened, and fills it only at the normal end.
enum class ResultsAfter {
  NotOpened,  // the run stopped before: an earlier file is untouched, none is created
  Emptied,    // the run stopped after creating it: it exists with 0 bytes
  Written,    // normal end: the table (its contents are checked in ResultsTable)
};

struct ReportCase {
  const char* name;
  std::optional<std::string> data;  // nullopt: no "data.txt"
  std::string expectedOut;
  int expectedStatus;
  ResultsAfter results;
};

const std::vector<ReportCase>& ReportCases() {
  static const std::vector<ReportCase> cases = {
      {"FourPoints", FourPoints, FourPointsReport, 0, ResultsAfter::Written},
      // Same X, Y reversed: the slope's sign goes between the fields, its magnitude
      // after it; the variances differ only far beyond the printed decimals.
      {"FourPointsReversed", FourPointsReversed,
       Banner + EquationPart("y=      10.500000-       1.900000*x") +
           VariancePart("So2=0.3500000000", "Sa2=0.5250000000", "Sb2=0.0700000000"),
       0, ResultsAfter::Written},
      {"ExactLine", "3\r\n2 4 6\r\n1 2 3\r\n",
       Banner + EquationPart("y=       0.000000+       2.000000*x") +
           VariancePart("So2=0.0000000000", "Sa2=0.0000000000", "Sb2=0.0000000000"),
       0, ResultsAfter::Written},
      // A zero slope is written with "+".
      {"ZeroSlope", "3\r\n1 1 1\r\n1 2 3\r\n",
       Banner + EquationPart("y=       1.000000+       0.000000*x") +
           VariancePart("So2=0.0000000000", "Sa2=0.0000000000", "Sb2=0.0000000000"),
       0, ResultsAfter::Written},
      {"HundredPoints", HundredPointsOnALine(),
       Banner + EquationPart("y=       1.000000+       2.000000*x") +
           VariancePart("So2=0.0000000000", "Sa2=0.0000000000", "Sb2=0.0000000000"),
       0, ResultsAfter::Written},
      // The open of "data.txt" fails with "file not found".
      {"MissingDataFile", std::nullopt, Banner + ErrorLine("002", "0020"), 2, ResultsAfter::NotOpened},
      // No point, one point, all X equal: Det is exactly zero, the division for a fails.
      {"EmptyFile", "", Banner + ErrorLine("200", "0181"), 200, ResultsAfter::Emptied},
      {"CountZero", "0\r\n", Banner + ErrorLine("200", "0181"), 200, ResultsAfter::Emptied},
      {"CountNegative", "-5\r\n1 2 3\r\n", Banner + ErrorLine("200", "0181"), 200, ResultsAfter::Emptied},
      {"CountOne", "1\r\n5\r\n2\r\n", Banner + ErrorLine("200", "0181"), 200, ResultsAfter::Emptied},
      {"AllXEqual", "3\r\n1 2 3\r\n2 2 2\r\n", Banner + ErrorLine("200", "0181"), 200, ResultsAfter::Emptied},
      // Two points: the line through them is written, then So2 divides by N - 2 = 0.
      {"CountTwo", "2\r\n3 5\r\n1 2\r\n",
       Banner + EquationPart("y=       1.000000+       2.000000*x") + ErrorLine("200", "01B1"), 200,
       ResultsAfter::Emptied},
      // Above the capacity of 100 points the count is refused before any value is read.
      {"CountAboveCapacity", "101\r\n", Banner + ErrorLine("201", "0031"), 201, ResultsAfter::Emptied},
      {"InvalidCount", "3.0\r\n1 2 3\r\n1 2 3\r\n", Banner + ErrorLine("106", "0030"), 106,
       ResultsAfter::Emptied},
      {"InvalidY", "3\r\n1 x 3\r\n1 2 3\r\n", Banner + ErrorLine("106", "0032"), 106, ResultsAfter::Emptied},
      {"InvalidX", "3\r\n1 2 3\r\n1 2 3z\r\n", Banner + ErrorLine("106", "0033"), 106, ResultsAfter::Emptied},
      // (2e19)^2 = 4e38 is beyond the largest Real (about 1.7e38): overflow in the
      // square of the SumX2 pass; SumX itself is fine.
      {"OverflowInSumX2", "3\r\n1 2 3\r\n1 2e19 3\r\n", Banner + ErrorLine("205", "0121"), 205,
       ResultsAfter::Emptied},
  };
  return cases;
}

constexpr char StaleResults[] = "stale results from an earlier run\r\n";
constexpr char ResultsHeader[] = "quantity,value,bytes\r\n";

class Report : public ProgramRun,
               public ::testing::WithParamInterface<std::tuple<std::size_t, StdoutKind, bool>> {};

TEST_P(Report, StandardOutputStatusAndResultsFile) {
  const auto [index, kind, staleResults] = GetParam();
  const ReportCase& c = ReportCases()[index];
  if (c.data) WriteData(*c.data);
  if (staleResults) WriteWholeFile(InWork("results.txt"), StaleResults);

  const Outcome outcome = Run({kind, false, {}});

  ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
  EXPECT_EQ(c.expectedStatus, outcome.status);
  EXPECT_EQ(c.expectedOut, outcome.out);

  const std::optional<std::string> results = ReadWholeFile(InWork("results.txt"));
  switch (c.results) {
    case ResultsAfter::NotOpened:
      if (staleResults) {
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

INSTANTIATE_TEST_SUITE_P(
    Cases, Report,
    ::testing::Combine(::testing::Range<std::size_t>(0, ReportCases().size()),
                       ::testing::Values(StdoutKind::Pipe, StdoutKind::File), ::testing::Bool()),
    [](const ::testing::TestParamInfo<Report::ParamType>& info) {
      return std::string(ReportCases()[std::get<0>(info.param)].name) + "_" + KindName(std::get<1>(info.param)) +
             (std::get<2>(info.param) ? "_EarlierResults" : "_NoEarlierResults");
    });

// Arguments are ignored: the same bytes and status as without them, for a complete
// report and for a stop after the equation line.
TEST_F(ProgramRun, CommandLineArgumentsChangeNothing) {
  const std::vector<std::string> args{"data.txt", "--help", "-v", "results.txt", ""};
  const std::pair<std::string, std::string> runs[] = {
      {FourPoints, FourPointsReport},
      {"2\r\n3 5\r\n1 2\r\n", Banner + EquationPart("y=       1.000000+       2.000000*x") + ErrorLine("200", "01B1")},
  };
  for (const auto& [data, expected] : runs) {
    WriteData(data);
    const Outcome outcome = Run({StdoutKind::Pipe, false, args});
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(expected, outcome.out);
    EXPECT_EQ(expected == FourPointsReport ? 0 : 200, outcome.status);
  }
}

// ---------------------------------------------------------------------------------
// "results.txt" after a complete run.
//
// Expected rows derived independently from the exact Real values of these two point
// sets (exponent byte and 40-bit significand as documented for the fit):
//   four points:  a = 1 (81h, 8000000000h), b = (81h, F333333333h),
//                 SumR2 = (80h, B333333331h), So2 = (7Fh, B333333331h),
//                 Sa2 = (80h, 8666666665h), Sb2 = (7Dh, 8F5C28F5C1h);
//   reversed Y:   a = 10.5 (84h, A800000000h), b = -(81h, F333333333h),
//                 SumR2 = (80h, B333333332h), So2 = (7Fh, B333333332h),
//                 Sa2 = (80h, 8666666666h), Sb2 = (7Dh, 8F5C28F5C2h).
// The bytes column is byte 0 = exponent, bytes 1..5 = (significand - 2^39) little
// endian, sign in bit 7 of byte 5, each as two hex digits, separated by spaces.  The value column was produced offline with Python:
// v = Fraction(significand, 2**39) * 2**(exponent - 129), checked Fraction(float(v)) == v,
// then repr(float(v)), the shortest text that reads back to the same double ("1.0"
// written as its shortest form "1").
TEST_F(ProgramRun, ResultsTable) {
  const std::pair<const char*, std::string> runs[] = {
      {FourPoints, Lines({
                       "quantity,value,bytes",
                       "N,4,",
                       "a,1,81 00 00 00 00 00",
                       "b,1.8999999999996362,81 33 33 33 33 73",
                       "SumR2,0.6999999999979991,80 31 33 33 33 33",
                       "So2,0.34999999999899956,7F 31 33 33 33 33",
                       "Sa2,0.5249999999987267,80 65 66 66 66 06",
                       "Sb2,0.06999999999982265,7D C1 F5 28 5C 0F",
                   })},
      {FourPointsReversed, Lines({
                               "quantity,value,bytes",
                               "N,4,",
                               "a,10.5,84 00 00 00 00 28",
                               "b,-1.8999999999996362,81 33 33 33 33 F3",
                               "SumR2,0.6999999999989086,80 32 33 33 33 33",
                               "So2,0.3499999999994543,7F 32 33 33 33 33",
                               "Sa2,0.5249999999996362,80 66 66 66 66 06",
                               "Sb2,0.06999999999993634,7D C2 F5 28 5C 0F",
                           })},
  };
  for (const auto& [data, expected] : runs) {
    WriteData(data);
    std::error_code ignored;
    fs::remove(InWork("results.txt"), ignored);
    const Outcome outcome = Run({StdoutKind::Pipe, false, {}});
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(0, outcome.status);
    EXPECT_EQ(std::optional<std::string>(expected), ReadWholeFile(InWork("results.txt"))) << data;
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
    Launch launch{StdoutKind::Pipe, false, {}};
    launch.fileSizeLimit = limit;
    const Outcome outcome = Run(launch);
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(101, outcome.status);
    EXPECT_EQ(FourPointsReport + ErrorLine("101", offset), outcome.out);
    EXPECT_EQ(std::optional<std::string>(""), ReadWholeFile(InWork("results.txt")));
  }
}

// ---------------------------------------------------------------------------------
// Faults of the surroundings.

// Standard output is a device that takes no byte: the first hand-over fails with the
// disk write error, and the run ends with its status.
TEST_F(ProgramRun, StandardOutputFull) {
  WriteData(FourPoints);
  const Outcome outcome = Run({StdoutKind::DevFull, false, {}});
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
    const Outcome outcome = Run({StdoutKind::Closed, stdinClosed, {}});
    ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
    EXPECT_EQ(6, outcome.status);
    EXPECT_EQ(std::optional<std::string>(FourPoints), ReadWholeFile(InWork("data.txt")));
    const std::optional<std::string> results = ReadWholeFile(InWork("results.txt"));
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
  const Outcome outcome = Run({StdoutKind::Pipe, false, {}});
  ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
  EXPECT_EQ(5, outcome.status);
  EXPECT_EQ(Banner + ErrorLine("005", "0021"), outcome.out);
  EXPECT_TRUE(fs::is_directory(InWork("results.txt")));
  EXPECT_EQ(std::optional<std::string>(FourPoints), ReadWholeFile(InWork("data.txt")));
}

TEST_F(ProgramRun, DataFileIsADirectory) {
  fs::create_directory(InWork("data.txt"));
  const Outcome outcome = Run({StdoutKind::Pipe, false, {}});
  ASSERT_TRUE(outcome.ended && outcome.exited) << Describe(outcome);
  EXPECT_EQ(5, outcome.status);
  EXPECT_EQ(Banner + ErrorLine("005", "0020"), outcome.out);
  EXPECT_FALSE(fs::exists(InWork("results.txt")));
}

// The state letter of /proc/<pid>/stat (after the parenthesised command name).
char ProcessState(pid_t pid) {
  const std::optional<std::string> stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return '?';
  const std::size_t close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() ? (*stat)[close + 2] : '?';
}

// Whether the process sleeps inside an open call (the open of a FIFO without a
// writer): /proc/<pid>/syscall starts with the number of the call it is blocked in.
bool SleepsInOpen(pid_t pid) {
  const std::optional<std::string> syscallText = ReadWholeFile("/proc/" + std::to_string(pid) + "/syscall");
  if (!syscallText) return false;
  std::istringstream fields(*syscallText);
  long number = -1;
  if (!(fields >> number)) return false;
  bool inOpen = number == SYS_openat;
#ifdef SYS_open
  inOpen = inOpen || number == SYS_open;
#endif
  return inOpen && ProcessState(pid) == 'S';
}

// A break (SIGINT) while the program waits in the open of "data.txt" (a FIFO that no
// one writes): the run ends through the end sequence with status 255, the banner is
// written out, and no report line follows.  "results.txt" is opened only after
// "data.txt", so it is not created.
TEST_F(ProgramRun, BreakWhileOpeningData) {
  ASSERT_EQ(0, mkfifo(InWork("data.txt").c_str(), 0600)) << std::strerror(errno);
  int pipeRead = -1;
  const pid_t pid = Start({StdoutKind::File, false, {}}, pipeRead);
  ASSERT_GT(pid, 0);

  bool blocked = false;
  for (int step = 0; step < MaxPollSteps && !blocked; ++step) {
    blocked = SleepsInOpen(pid);
    if (!blocked) usleep(PollStepMilliseconds * 1000);
  }
  if (!blocked) {
    kill(pid, SIGKILL);
    Outcome killed;
    WaitBounded(pid, killed);
    FAIL() << "the program was never seen waiting in the open of data.txt; " << Describe(killed);
  }

  kill(pid, SIGINT);
  const Outcome outcome = Finish(pid, pipeRead, StdoutKind::File);
  ASSERT_TRUE(outcome.ended) << Describe(outcome);
  ASSERT_TRUE(outcome.exited) << "a break must end the run through its exit, not the signal: " << Describe(outcome);
  EXPECT_EQ(255, outcome.status);
  EXPECT_EQ(Banner, outcome.out);
  EXPECT_FALSE(fs::exists(InWork("results.txt")));
}

}  // namespace
