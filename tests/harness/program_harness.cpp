#include "program_harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace program_harness {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------
// The table of watchable calls.

// Where a call names what it works on.
enum class CallTarget {
  PathAfterHandle,    // (handle, path, ...): the path; an empty path means the handle
  Path,               // (path, ...)
  Handle,             // (handle, ...)
  FirstPolledHandle,  // (pollfd array, count, ...): the first entry's handle
};

struct WatchableCall {
  HostCallKind kind;
  const char* name;
  long number;  // the host's own: the program under test is a native binary
  CallTarget target;
  bool byDefault;          // held in every watched run
  bool standardErrorRuns;  // a call on handle 2 runs unwatched: a sanitizer reports there
};

// Every call the filter can hold.  Adding one: a HostCallKind and a row here.
constexpr WatchableCall WatchableCalls[] = {
    {HostCallKind::Open, "openat", SYS_openat, CallTarget::PathAfterHandle, true, false},
    {HostCallKind::Read, "read", SYS_read, CallTarget::Handle, true, false},
    {HostCallKind::Write, "write", SYS_write, CallTarget::Handle, true, true},
    {HostCallKind::Close, "close", SYS_close, CallTarget::Handle, true, false},
#ifdef SYS_fstat
    {HostCallKind::Fstat, "fstat", SYS_fstat, CallTarget::Handle, false, false},
#endif
#ifdef SYS_newfstatat
    {HostCallKind::Newfstatat, "newfstatat", SYS_newfstatat, CallTarget::PathAfterHandle, false, false},
#endif
    {HostCallKind::Statx, "statx", SYS_statx, CallTarget::PathAfterHandle, false, false},
#ifdef SYS_lstat
    {HostCallKind::Lstat, "lstat", SYS_lstat, CallTarget::Path, false, false},
#endif
    {HostCallKind::Flock, "flock", SYS_flock, CallTarget::Handle, false, false},
    {HostCallKind::Fcntl, "fcntl", SYS_fcntl, CallTarget::Handle, false, false},
    {HostCallKind::Dup, "dup", SYS_dup, CallTarget::Handle, false, false},
#ifdef SYS_poll
    {HostCallKind::Poll, "poll", SYS_poll, CallTarget::FirstPolledHandle, false, false},
#endif
    {HostCallKind::Ppoll, "ppoll", SYS_ppoll, CallTarget::FirstPolledHandle, false, false},
};

// The row of the call with the native `number`; null for a call the table lacks.
const WatchableCall* RowOfNumber(long number) {
  for (const WatchableCall& row : WatchableCalls) {
    if (row.number == number) return &row;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------
// The filter.

constexpr std::uint32_t ArgumentLowWord =
    static_cast<std::uint32_t>(offsetof(seccomp_data, args)) +
    (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0u : static_cast<std::uint32_t>(sizeof(std::uint32_t)));
constexpr std::uint16_t LoadWord = BPF_LD | BPF_W | BPF_ABS;
constexpr std::uint16_t JumpIfEqual = BPF_JMP | BPF_JEQ | BPF_K;
constexpr std::uint16_t Return = BPF_RET | BPF_K;

// The filter's program: the default calls and `alsoWatched` wait for the watcher's
// answer; everything else runs.  Per row: a jump on the call number over the row's
// body, which always returns (held, or let through on handle 2).
std::vector<sock_filter> WatchFilter(const std::vector<HostCallKind>& alsoWatched) {
  std::vector<sock_filter> filter{{LoadWord, 0, 0, static_cast<std::uint32_t>(offsetof(seccomp_data, nr))}};
  const sock_filter held{Return, 0, 0, SECCOMP_RET_USER_NOTIF};
  const sock_filter runs{Return, 0, 0, SECCOMP_RET_ALLOW};
  for (const WatchableCall& row : WatchableCalls) {
    if (!row.byDefault && std::find(alsoWatched.begin(), alsoWatched.end(), row.kind) == alsoWatched.end()) continue;
    const std::vector<sock_filter> body =
        row.standardErrorRuns
            ? std::vector<sock_filter>{{LoadWord, 0, 0, ArgumentLowWord},
                                       {JumpIfEqual, 1, 0, static_cast<std::uint32_t>(STDERR_FILENO)},
                                       held,
                                       runs}
            : std::vector<sock_filter>{held};
    filter.push_back({JumpIfEqual, 0, static_cast<std::uint8_t>(body.size()), static_cast<std::uint32_t>(row.number)});
    filter.insert(filter.end(), body.begin(), body.end());
  }
  filter.push_back(runs);
  return filter;
}

// The seccomp system call (the C library has no wrapper): its result, -1 with errno.
long Seccomp(unsigned operation, unsigned flags, void* argument) {
  return syscall(SYS_seccomp, operation, flags, argument);
}

// Installs `program` on the calling process with a listener, the way every watcher
// is installed: the listener, or -1 with errno.  Only system calls.  After the watcher
// has taken a notification the program waits for the answer killably, so that a signal
// sent then stays pending until the call has run.
int InstallListenedFilter(sock_fprog& program) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return static_cast<int>(Seccomp(SECCOMP_SET_MODE_FILTER,
                                  SECCOMP_FILTER_FLAG_NEW_LISTENER | SECCOMP_FILTER_FLAG_WAIT_KILLABLE_RECV, &program));
}

// Child side, between fork and exec: installs `program` and passes its listener to the
// test over `channel` (with the error number in the message, 0 on success).  Only
// system calls.  Returns false when the filter could not be installed.
bool InstallWatch(int channel, sock_fprog& program) {
  const int listener = InstallListenedFilter(program);
  int error = listener < 0 ? errno : 0;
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

// Whether the host takes a watcher at all (seccomp listeners with the flags the
// watcher uses): tried once, in a child whose filter lets every call run.  It tells a
// host that refuses every watcher from a filter of the harness that is wrong.
bool HostTakesWatchers() {
  static const bool takes = [] {
    sock_filter runsAll{Return, 0, 0, SECCOMP_RET_ALLOW};
    sock_fprog program{1, &runsAll};
    const pid_t pid = fork();
    if (pid == 0) _exit(InstallListenedFilter(program) >= 0 ? 0 : 1);
    if (pid < 0) return false;
    Outcome outcome;
    WaitBounded(pid, outcome);
    return outcome.exited && outcome.status == 0;
  }();
  return takes;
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

// ---------------------------------------------------------------------------------
// Naming a held call.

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

// The path a handle of the child is open on, from /proc; empty when it is not open.
std::string HandlePath(pid_t pid, int fd) {
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  std::error_code error;
  const fs::path target = fs::read_symlink(link, error);
  return error ? std::string() : target.string();
}

// The text of the child's path argument at `address`, up to its NUL.
std::string ChildPath(pid_t pid, std::uint64_t address) {
  constexpr std::size_t MaxPath = 4096;  // PATH_MAX, with its NUL
  const std::string path = ReadChildMemory(pid, address, MaxPath);
  return path.substr(0, path.find('\0'));
}

// What a held call works on, named as HostCall::target says; `inWork` is the program's
// directory with a trailing slash.
std::string TargetOf(const WatchableCall& row, pid_t pid, const seccomp_data& data, const std::string& inWork) {
  std::string path;
  std::optional<int> handle;
  switch (row.target) {
    case CallTarget::PathAfterHandle:
      path = ChildPath(pid, data.args[1]);
      if (path.empty()) handle = static_cast<int>(data.args[0]);
      break;
    case CallTarget::Path: path = ChildPath(pid, data.args[0]); break;
    case CallTarget::Handle: handle = static_cast<int>(data.args[0]); break;
    case CallTarget::FirstPolledHandle: {
      pollfd first{};
      if (data.args[1] == 0) return "";
      const std::string bytes = ReadChildMemory(pid, data.args[0], sizeof first);
      if (bytes.size() != sizeof first) return "";
      std::memcpy(&first, bytes.data(), sizeof first);
      handle = first.fd;
      break;
    }
  }
  if (handle == STDOUT_FILENO) return "stdout";
  if (handle) path = HandlePath(pid, *handle);
  if (path.rfind(inWork, 0) == 0) path.erase(0, inWork.size());
  return path;
}

// ---------------------------------------------------------------------------------
// Collecting a run.

constexpr char FillerByte = '#';

// The test's environment for the child, but that a sanitized program's runtime leaves
// SIGFPE at its default: it would take one sent before the program installs its
// handler for a crash of its own and abort, where a plain build is ended by the signal.
std::vector<std::string> ChildEnvironment() {
  constexpr std::string_view SanitizerOptions[] = {"ASAN_OPTIONS=", "UBSAN_OPTIONS="};
  constexpr std::string_view DefaultSigfpe = "handle_sigfpe=0";
  std::vector<std::string> environment;
  bool seen[std::size(SanitizerOptions)] = {};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    std::string text = *variable;
    for (std::size_t i = 0; i < std::size(SanitizerOptions); ++i) {
      if (text.rfind(SanitizerOptions[i], 0) == 0) {
        text += ":" + std::string(DefaultSigfpe);
        seen[i] = true;
      }
    }
    environment.push_back(std::move(text));
  }
  for (std::size_t i = 0; i < std::size(SanitizerOptions); ++i) {
    if (!seen[i]) environment.push_back(std::string(SanitizerOptions[i]) + std::string(DefaultSigfpe));
  }
  return environment;
}

// Sizes the packet-mode pipe to `writes` + 1 pages and fills one, so that it takes
// exactly `writes` more writes before a write waits; `filler` is the number of bytes
// put in.  False, with a test failure, when it cannot.
bool FillPipe(int writeEnd, std::size_t writes, std::size_t& filler) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const int capacity = fcntl(writeEnd, F_SETPIPE_SZ, static_cast<int>((writes + 1) * page));
  if (capacity < 0 || static_cast<std::size_t>(capacity) != (writes + 1) * page) {
    ADD_FAILURE() << "F_SETPIPE_SZ: " << std::strerror(errno);
    return false;
  }
  filler = page;
  const std::string bytes(filler, FillerByte);
  if (write(writeEnd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    ADD_FAILURE() << "filling the pipe: " << std::strerror(errno);
    return false;
  }
  return true;
}

// Reads what the pipe holds into `outcome.out`; closes it at its end.
void Drain(Child& child, Outcome& outcome) {
  char chunk[4096];
  const ssize_t got = read(child.pipeRead, chunk, sizeof chunk);
  if (got > 0) {
    outcome.out.append(chunk, static_cast<std::size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    close(child.pipeRead);
    child.pipeRead = -1;
  }
}

using CallCounts = std::map<std::pair<HostCallKind, std::string>, std::size_t>;

// Takes one notification of the watcher, names the call, asks `watch`, answers, and
// records the call in `outcome.calls`; `counts` numbers the calls per kind and target.
void Answer(Child& child, const Watch& watch, const std::string& inWork, CallCounts& counts, Outcome& outcome) {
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
  response->id = notification->id;
  const WatchableCall* row = RowOfNumber(data.nr);
  if (row == nullptr) {
    // Not a call the filter holds: let it run unrecorded.
    response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    ioctl(child.listener, SECCOMP_IOCTL_NOTIF_SEND, response);
    return;
  }
  HostCall call{row->kind, TargetOf(*row, pid, data, inWork), 0, ""};
  if (call.kind == HostCallKind::Write) call.bytes = ReadChildMemory(pid, data.args[1], static_cast<std::size_t>(data.args[2]));
  call.index = counts[{call.kind, call.target}]++;

  const Verdict verdict = watch ? watch(call) : Verdict{};
  if (verdict.closeReader && child.pipeRead >= 0) {
    close(child.pipeRead);
    child.pipeRead = -1;
  }
  if (verdict.signal != 0) kill(pid, verdict.signal);
  if (verdict.error != 0) {
    response->error = -verdict.error;
  } else {
    response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  }
  // Fails only when the program was killed meanwhile.
  ioctl(child.listener, SECCOMP_IOCTL_NOTIF_SEND, response);
  outcome.calls.push_back(std::move(call));
}

}  // namespace

// ---------------------------------------------------------------------------------
// Names.

const char* SignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGPIPE: return "SIGPIPE";
    case SIGXFSZ: return "SIGXFSZ";
    case SIGKILL: return "SIGKILL";
    case SIGFPE: return "SIGFPE";
  }
  return "signal";
}

const char* KindName(StdoutKind kind) {
  switch (kind) {
    case StdoutKind::Pipe: return "Pipe";
    case StdoutKind::File: return "File";
    case StdoutKind::DevFull: return "DevFull";
    case StdoutKind::Closed: return "Closed";
    case StdoutKind::AppendToData: return "AppendToData";
    case StdoutKind::ReadWriteData: return "ReadWriteData";
  }
  return "?";
}

const char* HostCallName(HostCallKind kind) {
  for (const WatchableCall& row : WatchableCalls) {
    if (row.kind == kind) return row.name;
  }
  return "(no such call on this host)";
}

Watch AtCall(HostCallKind kind, std::string target, std::size_t index, Verdict verdict) {
  return [=](const HostCall& call) {
    return call.kind == kind && call.target == target && call.index == index ? verdict : Verdict{};
  };
}

// ---------------------------------------------------------------------------------
// Runs.

Launch StdoutTo(StdoutKind kind, bool stdinClosed) {
  Launch launch;
  launch.stdoutKind = kind;
  launch.stdinClosed = stdinClosed;
  return launch;
}

std::string Describe(const Outcome& outcome) {
  if (!outcome.ended) return "did not end within the safety bound (killed)";
  if (outcome.exited) return "exited with status " + std::to_string(outcome.status);
  return "killed by signal " + std::to_string(outcome.signal) + " (" + SignalName(outcome.signal) + ")";
}

std::vector<std::string> StdoutWrites(const Outcome& outcome) {
  std::vector<std::string> writes;
  for (const HostCall& call : outcome.calls) {
    if (call.kind == HostCallKind::Write && call.target == "stdout") writes.push_back(call.bytes);
  }
  return writes;
}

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

void WaitBounded(pid_t pid, Outcome& outcome) {
  if (WaitFor([&] { return TryReap(pid, outcome); })) return;
  kill(pid, SIGKILL);
  int raw = 0;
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

char ProcessState(pid_t pid) {
  const std::optional<std::string> stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return '?';
  // The state follows the parenthesised command name, which may itself hold ')'.
  const std::size_t close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() ? (*stat)[close + 2] : '?';
}

bool SleepsIn(pid_t pid, std::initializer_list<long> calls) {
  // /proc/<pid>/syscall starts with the number of the call the process is blocked in.
  const std::optional<std::string> syscallText = ReadWholeFile("/proc/" + std::to_string(pid) + "/syscall");
  if (!syscallText) return false;
  std::istringstream fields(*syscallText);
  long number = -1;
  if (!(fields >> number)) return false;
  return std::find(calls.begin(), calls.end(), number) != calls.end() && ProcessState(pid) == 'S';
}

void ProgramRun::SetUp() {
  std::string pattern = (fs::temp_directory_path() / "lsqfit-program-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr) << "mkdtemp: " << std::strerror(errno);
  root_ = pattern;
  work_ = root_ / "work";
  fs::create_directory(work_);
}

void ProgramRun::TearDown() {
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

fs::path ProgramRun::InWork(std::string_view name) const { return work_ / name; }

void ProgramRun::WriteData(std::string_view bytes) { WriteWholeFile(InWork("data.txt"), bytes); }

std::optional<std::string> ProgramRun::Results() const { return ReadWholeFile(InWork("results.txt")); }

fs::path ProgramRun::StdoutPath() const { return root_ / "stdout"; }

Child ProgramRun::Start(const Launch& launch) {
  Child child;
  child.kind = launch.stdoutKind;
  int pipeFds[2] = {-1, -1};
  if (launch.stdoutKind == StdoutKind::Pipe) {
    const int packets = launch.pipeWrites ? O_DIRECT : 0;
    if (pipe2(pipeFds, O_CLOEXEC | packets) != 0) {
      ADD_FAILURE() << "pipe2: " << std::strerror(errno);
      return child;
    }
    if (launch.nonBlockingPipe && fcntl(pipeFds[1], F_SETFL, fcntl(pipeFds[1], F_GETFL) | O_NONBLOCK) != 0) {
      ADD_FAILURE() << "O_NONBLOCK: " << std::strerror(errno);
      close(pipeFds[0]);
      close(pipeFds[1]);
      return child;
    }
    if (launch.pipeWrites && !FillPipe(pipeFds[1], *launch.pipeWrites, child.filler)) {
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
  std::vector<std::string> environment = ChildEnvironment();
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<sock_filter> filter = WatchFilter(launch.alsoWatched);
  sock_fprog filterProgram{static_cast<unsigned short>(filter.size()), filter.data()};

  // Every signal is held back across the fork: one sent to the child before it has put
  // the handled signals back to their defaults (the test's own handlers, a sanitizer's
  // among them, are inherited) waits, and then meets the default.
  sigset_t every, saved;
  sigfillset(&every);
  pthread_sigmask(SIG_SETMASK, &every, &saved);
  const pid_t pid = fork();
  if (pid != 0) pthread_sigmask(SIG_SETMASK, &saved, nullptr);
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
      case StdoutKind::AppendToData: out = open("data.txt", O_WRONLY | O_APPEND | O_CLOEXEC); break;
      case StdoutKind::ReadWriteData: out = open("data.txt", O_RDWR | O_CLOEXEC); break;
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
    for (const int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGFPE}) {
      if (std::signal(signal, SIG_DFL) == SIG_ERR) _exit(ChildSetupFailedStatus);
    }
    sigset_t none;
    sigemptyset(&none);
    if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0) _exit(ChildSetupFailedStatus);
    if (launch.watch && !InstallWatch(channel[1], filterProgram)) _exit(ChildSetupFailedStatus);
    execve(argv[0], argv.data(), envp.data());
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
      const char* reason = error > 0 ? std::strerror(error) : "no answer";
      if (HostTakesWatchers()) {
        ADD_FAILURE() << "the host takes a watcher but refused the harness's filter: " << reason;
      } else {
        std::cerr << "host calls cannot be watched here: " << reason << "\n";
      }
    }
  }
  return child;
}

Outcome ProgramRun::Finish(Child& child, const Watch& watch) {
  Outcome outcome;
  outcome.watchUnavailable = child.watchUnavailable;
  if (child.pid < 0) return outcome;
  const std::string inWork = work_.string() + "/";
  bool reaped = false;
  CallCounts counts;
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
          if ((ready[i].revents & POLLIN) != 0) Answer(child, watch, inWork, counts, outcome);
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
    EXPECT_EQ(std::string(child.filler, FillerByte), outcome.out.substr(0, std::min(child.filler, outcome.out.size())))
        << "the filler came back changed";
    outcome.out.erase(0, std::min(child.filler, outcome.out.size()));
  }
  return outcome;
}

Outcome ProgramRun::Run(Launch launch, const Watch& watch) {
  if (watch) launch.watch = true;
  Child child = Start(launch);
  return Finish(child, watch);
}

}  // namespace program_harness
