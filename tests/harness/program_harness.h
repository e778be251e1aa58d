// The end-to-end tests' process harness: runs the built lsqfit binary in a fresh
// directory (fork/exec, no shell, standard input from /dev/null), with standard output
// to a pipe, a file, /dev/full or closed, and collects the bytes of standard output,
// how the run ended and the files it leaves behind.
//
// Every wait on a child is bounded: a child that does not end within the safety bound
// is killed with SIGKILL and the case fails.  No case asserts anything about time.
//
// The child starts with the signals the program handles (SIGFPE among them) at their
// defaults and none blocked, whatever the test runner left in place: an ignored
// disposition is inherited across exec and would hide a run that the signal should end.
//
// A run can watch the program's host calls through a seccomp user-notification filter
// whose notifications the harness answers (Linux 5.19 or later; a host that refuses it
// marks the run `watchUnavailable`): it sees the bytes of each write, can let the call
// run, fail it with an error number the way a faulty device would, or send a signal
// while the call is held.  That is how a case sees the report line that a full disk or
// a dead pipe refuses, and how it places a signal at an exact point.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

namespace program_harness {

// Safety bound for every wait on a child, in poll steps: generous enough for a
// sanitizer build on a loaded machine.  It only keeps the suite from hanging.
inline constexpr int PollStepMilliseconds = 10;
inline constexpr int MaxPollSteps = 60'000 / PollStepMilliseconds;

// The status of a child that could not be started (chdir, redirection or exec failed).
inline constexpr int ChildSetupFailedStatus = 127;

// The signal's usual name (SIGINT, SIGTERM, ...; "signal" for others), for names and
// messages.
const char* SignalName(int signal);

// AppendToData and ReadWriteData send standard output into the program's own
// "data.txt", as `lsqfit >> data.txt` and `lsqfit 1<> data.txt` do (nothing emptied).
enum class StdoutKind { Pipe, File, DevFull, Closed, AppendToData, ReadWriteData };

// The kind's name, for test names and messages.
const char* KindName(StdoutKind kind);

// ---------------------------------------------------------------------------------
// Watching the program's host calls.

// One kind per system call the filter can hold.  Only Open, Read, Write and Close are
// watched by default; a launch adds others with `Launch::alsoWatched`.  Each kind has
// one row in the table of watchable calls (program_harness.cpp: its native number and
// how its target is named); a kind the host has no such call for (Lstat and Poll where
// only the *at and p* forms exist) is never seen.  Open is openat; Fstat, Lstat and
// Newfstatat are the host's fstat, lstat and newfstatat calls (the C library may make
// its fstat a newfstatat on the handle with an empty path).
enum class HostCallKind { Open, Read, Write, Close, Fstat, Newfstatat, Statx, Lstat, Flock, Fcntl, Dup, Poll, Ppoll };

// The kind's name, for messages.
const char* HostCallName(HostCallKind kind);

// One host call of the program, as the watcher saw it before it ran.
struct HostCall {
  HostCallKind kind;
  // What the call works on: "stdout" for a call on handle 1; a file of the program's
  // directory by its name ("data.txt", "results.txt"); anything else by the host's path
  // (a path as the call gives it; a handle as /proc names it).  A call given a handle and
  // an empty path (newfstatat, statx) works on the handle; a poll on its first entry's.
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

// A Watch that gives `verdict` to the call of `kind` on `target` with that `index`, and
// lets every other run.
Watch AtCall(HostCallKind kind, std::string target, std::size_t index, Verdict verdict);

// ---------------------------------------------------------------------------------
// Runs.

struct Launch {
  StdoutKind stdoutKind = StdoutKind::Pipe;
  bool stdinClosed = false;
  std::vector<std::string> args;         // after argv[0]
  rlim_t fileSizeLimit = RLIM_INFINITY;  // bytes any file the child writes may hold
  bool readerGone = false;               // Pipe: the test closes its read end before the start
  // Pipe: stalls the reader.  The pipe is made a packet-mode pipe (no write shares a
  // page with another) of `pipeWrites` + 1 pages, one page filled ahead of the program's
  // bytes, so that it takes exactly `pipeWrites` writes (of a page at most) before a
  // write waits for the reader: 0 is a full pipe.  Without it the pipe is left as it is.
  std::optional<std::size_t> pipeWrites;
  // Pipe: its description is non-blocking, as a parent may leave it, so that a write to
  // a full pipe fails with EAGAIN.
  bool nonBlockingPipe = false;
  bool watch = false;                      // the host calls go through the watcher
  std::vector<HostCallKind> alsoWatched;  // with `watch`: held besides the default kinds
};

// A launch with standard output to `kind` and everything else as usual.
Launch StdoutTo(StdoutKind kind, bool stdinClosed = false);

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
std::string Describe(const Outcome& outcome);

// The bytes of each watched write to standard output, in order.
std::vector<std::string> StdoutWrites(const Outcome& outcome);

// Records in `outcome` how `pid` ended if it has (without waiting); false while it runs.
bool TryReap(pid_t pid, Outcome& outcome);

// Polls `condition` within the safety bound, first in short steps, then in steps of
// PollStepMilliseconds; true once it holds, false at the bound.
bool WaitFor(const std::function<bool()>& condition);

// Waits for `pid` within the safety bound and records its end in `outcome`; past the
// bound kills it with SIGKILL and leaves `outcome.ended` false.
void WaitBounded(pid_t pid, Outcome& outcome);

// The bytes of the file, or nullopt when it cannot be opened.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Replaces the file's contents with `bytes`; a failure fails the current test.
void WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);

// The state letter of /proc/<pid>/stat ('S' sleeping, 'T' stopped, 'Z' zombie...);
// '?' when it cannot be read.
char ProcessState(pid_t pid);

// Whether the process sleeps (state S) inside one of the given system calls, by number.
bool SleepsIn(pid_t pid, std::initializer_list<long> calls);

// A started program.
struct Child {
  pid_t pid = -1;
  StdoutKind kind = StdoutKind::Pipe;
  int pipeRead = -1;        // the test's end of the standard output pipe
  std::size_t filler = 0;   // bytes the test put into that pipe ahead of the program's
  int listener = -1;        // the watcher's end of the filter
  bool watchUnavailable = false;
};

// A fresh directory per case: `work_` is the program's current directory; standard
// output files live beside it, so that the program's own directory holds only what the
// case put there.  Everything is removed after the case.
class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The path of `name` in the program's directory.
  std::filesystem::path InWork(std::string_view name) const;
  // Writes "data.txt" with exactly `bytes`.
  void WriteData(std::string_view bytes);
  // The bytes of "results.txt", nullopt when there is none.
  std::optional<std::string> Results() const;
  // Where standard output goes for StdoutKind::File.
  std::filesystem::path StdoutPath() const;

  // Starts the program in `work_` with the given redirections and limits; a child with
  // pid -1 (and a test failure) when it cannot be started.  With `launch.watch` the
  // child's calls wait until Finish answers them.
  Child Start(const Launch& launch);

  // Collects the standard output of a started child (without the pipe's filler, which
  // must come back unchanged), answers its watched calls through `watch`, and waits for
  // its end, all within the safety bound.
  Outcome Finish(Child& child, const Watch& watch = nullptr);

  // Start then Finish; a non-empty `watch` turns on `launch.watch`.
  Outcome Run(Launch launch, const Watch& watch = nullptr);

  std::filesystem::path root_;
  std::filesystem::path work_;
};

}  // namespace program_harness
