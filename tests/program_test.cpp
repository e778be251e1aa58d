// End-to-end runs of the finished lsqfit binary: each case writes "data.txt" into a
// fresh directory, runs the program there (fork/exec, no shell, standard input from
// /dev/null) and compares the bytes of standard output, the exit status and the files
// the run leaves behind.
//
// The expected report lines are the documented figures for these point sets; the
// locations in the run-time error lines are the program's documented table
// (locations.h, the README).  Every wait on a child is bounded: a child that does not
// end within the safety bound is killed with SIGKILL and the case fails.
//
// The child starts with the signals the program handles at their defaults and none
// blocked, whatever the test runner left in place: an ignored disposition is inherited
// across exec and would hide a run that the signal should end.
//
// Some cases watch the program's host calls (open, read, write and close) through a
// seccomp filter whose notifications the test answers: it sees the bytes of each write,
// can let the call run, fail it with an error number the way a faulty device would, or
// send a signal while the call is held.  That is how a case sees the report line that a
// full disk or a dead pipe refuses, and how it places a signal at an exact point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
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

// The program's standard output blocks: a file or a pipe receives the report in
// blocks of this many bytes, and the rest when the run ends.
constexpr std::size_t BlockSize = 128;

// The exit status of a break (SIGINT, SIGTERM, SIGHUP).
constexpr int BreakStatus = 255;

// Joins the lines, each followed by CR LF.
std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view line : lines) {
    text += line;
    text += CrLf;
  }
  return text;
}

// The first `length` bytes of `text` (all of it when shorter).
std::string Prefix(const std::string& text, std::size_t length) { return text.substr(0, std::min(length, text.size())); }

// Report lines 1 to 7 (228 bytes).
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
//
// Its report is 391 bytes: the banner (lines 1-7) ends at byte 227, lines 8-9 at 263,
// the equation line at 300, lines 11-12 at 336, and the So2, Sa2 and Sb2 lines (18
// bytes each) at 354, 372 and 390.  Byte 127, the last of the first block, is in the
// first credit line (0014); byte 255 in "We obtain the following result:" (0041); byte
// 383 in the Sb2 line (0047); bytes 384-390 are what the end sequence writes out.
constexpr char FourPoints[] = "4\r\n3 5 6 9\r\n1 2 3 4\r\n";
constexpr char FourPointsReversed[] = "4\r\n9 6 5 3\r\n1 2 3 4\r\n";
const std::string FourPointsReport =
    Banner + EquationPart("y=       1.000000+       1.900000*x") +
    VariancePart("So2=0.3500000000", "Sa2=0.5250000000", "Sb2=0.0700000000");

// The results table of the four-point example: expected rows derived independently from
// the exact Real values of the fit (exponent byte and 40-bit significand):
//   a = 1 (81h, 8000000000h), b = (81h, F333333333h), SumR2 = (80h, B333333331h),
//   So2 = (7Fh, B333333331h), Sa2 = (80h, 8666666665h), Sb2 = (7Dh, 8F5C28F5C1h).
// The bytes column is byte 0 = exponent, bytes 1..5 = (significand - 2^39) little
// endian, sign in bit 7 of byte 5, each as two hex digits, separated by spaces.  The
// value column was produced offline with Python: v = Fraction(significand, 2**39) *
// 2**(exponent - 129), checked Fraction(float(v)) == v, then repr(float(v)), the
// shortest text that reads back to the same double ("1.0" written as its shortest form
// "1").
const std::string FourPointsTable = Lines({
    "quantity,value,bytes",
    "N,4,",
    "a,1,81 00 00 00 00 00",
    "b,1.8999999999996362,81 33 33 33 33 73",
    "SumR2,0.6999999999979991,80 31 33 33 33 33",
    "So2,0.34999999999899956,7F 31 33 33 33 33",
    "Sa2,0.5249999999987267,80 65 66 66 66 06",
    "Sb2,0.06999999999982265,7D C1 F5 28 5C 0F",
});

// Four points whose equation line is 38 bytes wider, so that byte 383 falls in the So2
// line: X = -1 -1 1 1, Y = 0 0 c c with c the Real read from 2.46913578025e26.  Every
// step of the fit is exact (sums of c, doubling, N = 4, SumX = 0, SumX2 = 4, Det = 16,
// NumA = NumB = 8c), so a = b = c/2, every residual is zero and so are the variances.
// c/2 is 1.234567890125e26 within 2^-40 relative (the reading's rounding), far from a
// rounding boundary at 11 significant digits: both fields print as
// 123456789010000000000000000.000000 (34 characters, 19 wider than the field).  The
// equation line is then 75 bytes (bytes 264-338), lines 11-12 end at 374, and the So2
// line holds bytes 375-392.
constexpr char BigCoefficients[] = "4\r\n0 0 2.46913578025e26 2.46913578025e26\r\n-1 -1 1 1\r\n";
const std::string BigCoefficientsReport =
    Banner + EquationPart("y=123456789010000000000000000.000000+123456789010000000000000000.000000*x") +
    VariancePart("So2=0.0000000000", "Sa2=0.0000000000", "Sb2=0.0000000000");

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

// The signal's usual name, for names and messages.
const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGPIPE: return "SIGPIPE";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGKILL: return "SIGKILL";
  }
  return "signal";
}

enum class StdoutKind { Pipe, File, DevFull, Closed };

// The kind's name, for test names and messages.
const char* KindName(StdoutKind kind) {
  switch (kind) {
    case StdoutKind::Pipe: return "Pipe";
    case StdoutKind::File: return "File";
    case StdoutKind::DevFull: return "DevFull";
    case StdoutKind::Closed: return "Closed";
  }
  return "?";
}

// ---------------------------------------------------------------------------------
// Watching the program's host calls.

enum class HostCallKind { Open, Read, Write, Close };

// One host call of the program, as the watcher saw it before it ran.
struct HostCall {
  HostCallKind kind;
  // What the call works on: "stdout" for a write to handle 1; a file of the program's
  // directory by its name ("data.txt", "results.txt"); anything else by the host's path.
  std::string target;
  std::size_t index;  // how many calls of this kind on this target came before it
  std::string bytes;  // a write's bytes
};

// What the watcher does with a call.
struct Verdict {
  int error = 0;             // nonzero: the call fails with this error number and does nothing
  int signal = 0;            // nonzero: sent to the program before the call goes on
  bool closeReader = false;  // the test closes its read end of the standard output pipe first
};

// Decides each watched call; an empty Watch lets every call run.
using Watch = std::function<Verdict(const HostCall&)>;

// A Watch that acts on one call and lets every other run.
Watch AtCall(HostCallKind kind, std::string target, std::size_t index, Verdict verdict) {
  return [=](const HostCall& call) {
    return call.kind == kind && call.target == target && call.index == index ? verdict : Verdict{};
  };
}

// The filter: open, read, close and write (but not to standard error, where a
// sanitizer reports) wait for the watcher's answer; everything else runs.  The
// numbers are the native ones: the program under test makes no other kind of call.
// After the watcher has taken a notification the program waits for the answer
// killably, so that a signal sent then stays pending until the call has run.
constexpr std::uint32_t ArgumentLowWord =
    static_cast<std::uint32_t>(offsetof(seccomp_data, args)) +
    (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0u : static_cast<std::uint32_t>(sizeof(std::uint32_t)));
constexpr std::uint16_t LoadWord = BPF_LD | BPF_W | BPF_ABS;
constexpr std::uint16_t JumpIfEqual = BPF_JMP | BPF_JEQ | BPF_K;
constexpr std::uint16_t Return = BPF_RET | BPF_K;
const sock_filter WatchFilter[] = {
    /* 0 */ {LoadWord, 0, 0, static_cast<std::uint32_t>(offsetof(seccomp_data, nr))},
    /* 1 */ {JumpIfEqual, 5, 0, static_cast<std::uint32_t>(SYS_openat)},
    /* 2 */ {JumpIfEqual, 4, 0, static_cast<std::uint32_t>(SYS_read)},
    /* 3 */ {JumpIfEqual, 3, 0, static_cast<std::uint32_t>(SYS_close)},
    /* 4 */ {JumpIfEqual, 0, 3, static_cast<std::uint32_t>(SYS_write)},
    /* 5 */ {LoadWord, 0, 0, ArgumentLowWord},
    /* 6 */ {JumpIfEqual, 1, 0, static_cast<std::uint32_t>(STDERR_FILENO)},
    /* 7 */ {Return, 0, 0, SECCOMP_RET_USER_NOTIF},
    /* 8 */ {Return, 0, 0, SECCOMP_RET_ALLOW},
};

// The seccomp system call (the C library has no wrapper): its result, -1 with errno.
long Seccomp(unsigned operation, unsigned flags, void* argument) {
  return syscall(SYS_seccomp, operation, flags, argument);
}

// Child side, between fork and exec: installs the filter and passes its listener to the
// test over `channel` (with the error number in the message, 0 on success).  Only
// system calls.  Returns false when the filter could not be installed.
bool InstallWatch(int channel) {
  sock_fprog program{static_cast<unsigned short>(std::size(WatchFilter)), const_cast<sock_filter*>(WatchFilter)};
  int listener = -1;
  int error = 0;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    error = errno;
  } else {
    listener = static_cast<int>(Seccomp(SECCOMP_SET_MODE_FILTER,
                                        SECCOMP_FILTER_FLAG_NEW_LISTENER | SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV,
                                        &program));
    if (listener < 0) error = errno;
  }
  msghdr message{};
  iovec payload{&error, sizeof error};
  message.msg_iov = &payload;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (listener >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &listener, sizeof listener);
  }
  // The listener is close-on-exec: the program never holds it.
  return sendmsg(channel, &message, MSG_NOSIGNAL) >= 0 && listener >= 0;
}

// Test side: the listener the child sent, or -1 with the child's error number in
// `error` (-1 when nothing came within the safety bound).
int ReceiveWatch(int channel, int& error) {
  error = -1;
  pollfd ready{channel, POLLIN, 0};
  if (poll(&ready, 1, MaxPollSteps * PollStepMilliseconds) <= 0) return -1;
  int sent = 0;
  msghdr message{};
  iovec payload{&sent, sizeof sent};
  message.msg_iov = &payload;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  if (recvmsg(channel, &message, MSG_CMSG_CLOEXEC) <= 0) return -1;
  error = sent;
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) return -1;
  int listener = -1;
  std::memcpy(&listener, CMSG_DATA(header), sizeof listener);
  return listener;
}

// Up to `length` bytes of the child's memory at `address`; fewer where it ends.
std::string ReadChildMemory(pid_t pid, std::uint64_t address, std::size_t length) {
  std::string bytes(length, '\0');
  std::size_t done = 0;
  while (done < length) {
    iovec local{bytes.data() + done, length - done};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address + done)), length - done};
    const ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

// The path a handle of the child is open on, from /proc.
std::string HandlePath(pid_t pid, int fd) {
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  return error ? std::string() : target.string();
}

struct Launch {
  StdoutKind stdoutKind = StdoutKind::Pipe;
  bool stdinClosed = false;
  std::vector<std::string> args;         // after argv[0]
  rlim_t fileSizeLimit = RLIM_INFINITY;  // bytes any file the child writes may hold
  bool readerGone = false;               // Pipe: the test closes its read end before the start
  // Pipe: how many bytes the pipe takes before a write waits (the test shrinks it and
  // fills the rest ahead of the program's bytes); 0 leaves the pipe as it is.
  std::size_t pipeRoom = 0;
  bool watch = false;                    // the host calls go through the watcher
};

// A launch with standard output to `kind` and everything else as usual.
Launch StdoutTo(StdoutKind kind, bool stdinClosed = false) {
  Launch launch;
  launch.stdoutKind = kind;
  launch.stdinClosed = stdinClosed;
  return launch;
}

struct Outcome {
  bool ended = false;   // false: still running at the safety bound, killed
  bool exited = false;  // ended through exit (not by a signal)
  int status = -1;      // the exit status when exited
  int signal = 0;       // the terminating signal otherwise
  std::string out;      // standard output bytes (Pipe and File only)
  bool watchUnavailable = false;  // the host refused the watcher: the case cannot run
  std::vector<HostCall> calls;    // the watched calls, in order
};

// Readable form of how a child ended, for failure messages.
std::string Describe(const Outcome& outcome) {
  if (!outcome.ended) return "did not end within the safety bound (killed)";
  if (outcome.exited) return "exited with status " + std::to_string(outcome.status);
  return "killed by signal " + std::to_string(outcome.signal) + " (" + SignalName(outcome.signal) + ")";
}

// The bytes of each watched write to standard output, in order.
std::vector<std::string> StdoutWrites(const Outcome& outcome) {
  std::vector<std::string> writes;
  for (const HostCall& call : outcome.calls) {
    if (call.kind == HostCallKind::Write && call.target == "stdout") writes.push_back(call.bytes);
  }
  return writes;
}

// Records how `pid` ended if it has; false while it runs.
bool TryReap(pid_t pid, Outcome& outcome) {
  int raw = 0;
  const pid_t got = waitpid(pid, &raw, WNOHANG);
  if (got != pid) return false;
  outcome.ended = true;
  outcome.exited = WIFEXITED(raw);
  outcome.status = outcome.exited ? WEXITSTATUS(raw) : -1;
  outcome.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  return true;
}

// Polls `condition` within the safety bound, first in short steps, then in steps of
// PollStepMilliseconds; true once it holds.
bool WaitFor(const std::function<bool()>& condition) {
  constexpr auto FirstStep = std::chrono::microseconds(20);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(MaxPollSteps * PollStepMilliseconds);
  auto step = std::chrono::microseconds(FirstStep);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
    step = std::min<std::chrono::microseconds>(step * 2, std::chrono::milliseconds(PollStepMilliseconds));
  }
  return true;
}

// Waits for `pid` within the safety bound; kills it with SIGKILL past the bound.
void WaitBounded(pid_t pid, Outcome& outcome) {
  if (WaitFor([&] { return TryReap(pid, outcome); })) return;
  kill(pid, SIGKILL);
  int raw = 0;
  waitpid(pid, &raw, 0);
}

// The bytes of the file, or nullopt when it cannot be opened.
std::optional<std::string> ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's contents with `bytes`; a failure fails the case.
void WriteWholeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// The state letter of /proc/<pid>/stat (after the parenthesised command name).
char ProcessState(pid_t pid) {
  const std::optional<std::string> stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return '?';
  const std::size_t close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() ? (*stat)[close + 2] : '?';
}

// Whether the process sleeps inside one of the given calls: /proc/<pid>/syscall starts
// with the number of the call it is blocked in.
bool SleepsIn(pid_t pid, std::initializer_list<long> calls) {
  const std::optional<std::string> syscallText = ReadWholeFile("/proc/" + std::to_string(pid) + "/syscall");
  if (!syscallText) return false;
  std::istringstream fields(*syscallText);
  long number = -1;
  if (!(fields >> number)) return false;
  return std::find(calls.begin(), calls.end(), number) != calls.end() && ProcessState(pid) == 'S';
}

// Whether the process sleeps in an open call (openat, or open where the host has it).
bool SleepsInOpen(pid_t pid) {
#ifdef SYS_open
  return SleepsIn(pid, {SYS_openat, SYS_open});
#else
  return SleepsIn(pid, {SYS_openat});
#endif
}

// A started program.
struct Child {
  pid_t pid = -1;
  StdoutKind kind = StdoutKind::Pipe;
  int pipeRead = -1;        // the test's end of the standard output pipe
  std::size_t filler = 0;   // bytes the test put into that pipe ahead of the program's
  int listener = -1;        // the watcher's end of the filter
  bool watchUnavailable = false;
};

constexpr char FillerByte = '#';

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
  std::optional<std::string> Results() const { return ReadWholeFile(InWork("results.txt")); }

  // Starts the program in `work` with the given redirections.
  Child Start(const Launch& launch) {
    Child child;
    child.kind = launch.stdoutKind;
    int pipeFds[2] = {-1, -1};
    if (launch.stdoutKind == StdoutKind::Pipe) {
      if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return child;
      }
      if (launch.pipeRoom > 0 && !FillPipe(pipeFds[1], launch.pipeRoom, child.filler)) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return child;
      }
      if (launch.readerGone) {
        close(pipeFds[0]);
        pipeFds[0] = -1;
      }
    }
    // Emptied here, not only by the child: a child killed before its open must not
    // leave the last run's bytes to be read as its own.
    if (launch.stdoutKind == StdoutKind::File) WriteWholeFile(StdoutPath(), "");
    int channel[2] = {-1, -1};
    if (launch.watch && socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
      ADD_FAILURE() << "socketpair: " << std::strerror(errno);
      return child;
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
      // No core file from a case that ends the program by SIGQUIT.
      const rlimit noCore{0, 0};
      if (setrlimit(RLIMIT_CORE, &noCore) != 0) _exit(ChildSetupFailedStatus);
      if (launch.fileSizeLimit != RLIM_INFINITY) {
        const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(ChildSetupFailedStatus);
      }
      for (const int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        if (std::signal(signal, SIG_DFL) == SIG_ERR) _exit(ChildSetupFailedStatus);
      }
      sigset_t none;
      sigemptyset(&none);
      if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0) _exit(ChildSetupFailedStatus);
      if (launch.watch && !InstallWatch(channel[1])) _exit(ChildSetupFailedStatus);
      execv(argv[0], argv.data());
      _exit(ChildSetupFailedStatus);
    }
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    if (channel[1] >= 0) close(channel[1]);
    if (pid < 0) {
      ADD_FAILURE() << "fork: " << std::strerror(errno);
      if (pipeFds[0] >= 0) close(pipeFds[0]);
      if (channel[0] >= 0) close(channel[0]);
      return child;
    }
    child.pid = pid;
    child.pipeRead = pipeFds[0];
    if (launch.watch) {
      int error = 0;
      child.listener = ReceiveWatch(channel[0], error);
      close(channel[0]);
      if (child.listener < 0) {
        child.watchUnavailable = true;
        std::cerr << "host calls cannot be watched here: " << (error > 0 ? std::strerror(error) : "no answer") << "\n";
      }
    }
    return child;
  }

  // Shrinks the pipe to its smallest size and fills it so that it takes exactly `room`
  // more bytes before a write waits; `filler` is the number of bytes put in.
  static bool FillPipe(int writeEnd, std::size_t room, std::size_t& filler) {
    const int capacity = fcntl(writeEnd, F_SETPIPE_SZ, static_cast<int>(sysconf(_SC_PAGESIZE)));
    if (capacity < 0 || static_cast<std::size_t>(capacity) < room) {
      ADD_FAILURE() << "F_SETPIPE_SZ: " << std::strerror(errno);
      return false;
    }
    filler = static_cast<std::size_t>(capacity) - room;
    const std::string bytes(filler, FillerByte);
    if (write(writeEnd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      ADD_FAILURE() << "filling the pipe: " << std::strerror(errno);
      return false;
    }
    return true;
  }

  // Collects the standard output of a started child, answers its watched calls, and
  // waits for its end, all within the safety bound.
  Outcome Finish(Child& child, const Watch& watch = nullptr) {
    Outcome outcome;
    outcome.watchUnavailable = child.watchUnavailable;
    if (child.pid < 0) return outcome;
    bool reaped = false;
    std::map<std::pair<HostCallKind, std::string>, std::size_t> counts;
    for (int step = 0; step < MaxPollSteps && !reaped; ++step) {
      pollfd ready[2];
      nfds_t count = 0;
      if (child.listener >= 0) ready[count++] = {child.listener, POLLIN, 0};
      if (child.pipeRead >= 0) ready[count++] = {child.pipeRead, POLLIN, 0};
      if (count == 0) break;
      if (poll(ready, count, PollStepMilliseconds) > 0) {
        for (nfds_t i = 0; i < count; ++i) {
          if (ready[i].revents == 0) continue;
          if (ready[i].fd == child.listener) {
            if ((ready[i].revents & POLLIN) != 0) Answer(child, watch, counts, outcome);
          } else if (ready[i].fd == child.pipeRead) {
            Drain(child, outcome);
          }
        }
      }
      // With a watcher the child's end is known only from waiting on it.
      if (child.listener >= 0 && child.pipeRead < 0) reaped = TryReap(child.pid, outcome);
    }
    if (child.pipeRead >= 0) close(child.pipeRead);
    child.pipeRead = -1;
    if (!reaped) WaitBounded(child.pid, outcome);
    if (child.listener >= 0) close(child.listener);
    child.listener = -1;
    if (child.kind == StdoutKind::File) outcome.out = ReadWholeFile(StdoutPath()).value_or("");
    if (child.filler > 0) {
      EXPECT_EQ(std::string(child.filler, FillerByte), Prefix(outcome.out, child.filler)) << "the filler came back changed";
      outcome.out.erase(0, std::min(child.filler, outcome.out.size()));
    }
    return outcome;
  }

  Outcome Run(Launch launch, const Watch& watch = nullptr) {
    if (watch) launch.watch = true;
    Child child = Start(launch);
    return Finish(child, watch);
  }

  fs::path StdoutPath() const { return root_ / "stdout"; }

  fs::path root_;
  fs::path work_;

 private:
  // Reads what the pipe holds; closes it at its end.
  static void Drain(Child& child, Outcome& outcome) {
    char chunk[4096];
    const ssize_t got = read(child.pipeRead, chunk, sizeof chunk);
    if (got > 0) {
      outcome.out.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close(child.pipeRead);
      child.pipeRead = -1;
    }
  }

  // Takes one notification of the watcher, names the call, asks `watch` and answers.
  void Answer(Child& child, const Watch& watch, std::map<std::pair<HostCallKind, std::string>, std::size_t>& counts,
              Outcome& outcome) {
    seccomp_notif_sizes sizes{};
    if (Seccomp(SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) return;
    // The host's records may be larger than this build's: room for either.
    std::vector<std::uint64_t> request((std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)) + 7) / 8);
    std::vector<std::uint64_t> answer((std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)) + 7) / 8);
    auto* notification = reinterpret_cast<seccomp_notif*>(request.data());
    auto* response = reinterpret_cast<seccomp_notif_resp*>(answer.data());
    // Fails when the call was withdrawn (a signal ended the wait before it was taken).
    if (ioctl(child.listener, SECCOMP_IOCTL_NOTIF_RECV, notification) != 0) return;

    const seccomp_data& data = notification->data;
    const pid_t pid = static_cast<pid_t>(notification->pid);
    const int fd = static_cast<int>(data.args[0]);
    HostCall call{HostCallKind::Open, "", 0, ""};
    if (data.nr == SYS_openat) {
      constexpr std::size_t MaxPath = 4096;
      const std::string path = ReadChildMemory(pid, data.args[1], MaxPath);
      call.target = path.substr(0, path.find('\0'));
    } else {
      call.kind = data.nr == SYS_read ? HostCallKind::Read : data.nr == SYS_write ? HostCallKind::Write : HostCallKind::Close;
      if (call.kind == HostCallKind::Write && fd == STDOUT_FILENO) {
        call.target = "stdout";
      } else {
        call.target = HandlePath(pid, fd);
        const std::string inWork = work_.string() + "/";
        if (call.target.rfind(inWork, 0) == 0) call.target.erase(0, inWork.size());
      }
      if (call.kind == HostCallKind::Write) call.bytes = ReadChildMemory(pid, data.args[1], static_cast<std::size_t>(data.args[2]));
    }
    call.index = counts[{call.kind, call.target}]++;

    const Verdict verdict = watch ? watch(call) : Verdict{};
    if (verdict.closeReader && child.pipeRead >= 0) {
      close(child.pipeRead);
      child.pipeRead = -1;
    }
    if (verdict.signal != 0) kill(pid, verdict.signal);
    response->id = notification->id;
    if (verdict.error != 0) {
      response->error = -verdict.error;
    } else {
      response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    }
    // Fails only when the program was killed meanwhile.
    ioctl(child.listener, SECCOMP_IOCTL_NOTIF_SEND, response);
    outcome.calls.push_back(std::move(call));
  }
};

// What the run leaves in "results.txt".  The program creates (or empties) it right
// after "data.txt" has been opened, and fills it only at the normal end.
enum class ResultsAfter {
  NotOpened,  // the run stopped before: an earlier file is untouched, none is created
  Emptied,    // the run stopped after creating it: it exists with 0 bytes
  Written,    // normal end: the table
};

constexpr char StaleResults[] = "stale results from an earlier run\r\n";
constexpr char ResultsHeader[] = "quantity,value,bytes\r\n";

// Checks "results.txt" after a run of the four-point example that began with
// `StaleResults` in it.
void ExpectResults(ResultsAfter expected, const std::optional<std::string>& results) {
  switch (expected) {
    case ResultsAfter::NotOpened:
      EXPECT_EQ(std::optional<std::string>(StaleResults), results) << "an earlier results.txt must stay";
      break;
    case ResultsAfter::Emptied:
      EXPECT_EQ(std::optional<std::string>(""), results) << "results.txt must exist and be empty";
      break;
    case ResultsAfter::Written:
      EXPECT_EQ(std::optional<std::string>(FourPointsTable), results);
      break;
  }
}

// ---------------------------------------------------------------------------------
// The report: one table of data files, each run with standard output to a pipe and to
// a regular file (same bytes expected), and with or without an earlier "results.txt".

struct ReportCase {
  const char* name;
  std::optional<std::string> data;  // nullopt: no "data.txt"
  std::string expectedOut;
  int expectedStatus;
  ResultsAfter results;
};

// The table of data files and what each run gives.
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
      // Fields wider than 15 characters are widened, never cut.
      {"BigCoefficients", BigCoefficients, BigCoefficientsReport, 0, ResultsAfter::Written},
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

// ---------------------------------------------------------------------------------
// "results.txt" after a complete run: the table for the four-point example and for the
// same X with Y reversed (derived as described at FourPointsTable):
//   reversed Y:   a = 10.5 (84h, A800000000h), b = -(81h, F333333333h),
//                 SumR2 = (80h, B333333332h), So2 = (7Fh, B333333332h),
//                 Sa2 = (80h, 8666666666h), Sb2 = (7Dh, 8F5C28F5C2h).
TEST_F(ProgramRun, ResultsTable) {
  const std::pair<const char*, std::string> runs[] = {
      {FourPoints, FourPointsTable},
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

// ---------------------------------------------------------------------------------
// Faults of the surroundings.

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
// end sequence's write-out, after the results table was written).  The write that
// meets the closed pipe fails with "write fault" (160), at the statement whose block it
// was; the program is not killed by SIGPIPE, not even by the report line's own write.
// The report line is attempted (the watcher sees its bytes; no reader can), and
// "results.txt" is empty once it was created.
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
      {"at the end sequence's write-out", 3, "0053", ResultsAfter::Emptied},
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
        EXPECT_EQ(ErrorLine("160", c.offset), writes.back());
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
// end sequence writes out, is reported at 0053.  The file holds exactly the bytes up to
// the limit.  The limit refuses the report line too: the watcher sees that it was
// attempted, as the last write to standard output.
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
      if (c.data == FourPoints) {
        ExpectResults(c.results, Results());
      } else {
        EXPECT_EQ(std::optional<std::string>(""), Results());
      }
      if (watched) {
        const std::vector<std::string> writes = StdoutWrites(outcome);
        ASSERT_FALSE(writes.empty());
        if (c.offset) {
          EXPECT_EQ(ErrorLine("101", c.offset), writes.back());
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

// ---------------------------------------------------------------------------------
// Signals.  SIGINT, SIGTERM and SIGHUP end the run as a break: status 255, no report
// line, every byte handed to the host before it on standard output and none twice, and
// "results.txt" empty once it was created (untouched before).  SIGQUIT keeps the
// host's default.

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
