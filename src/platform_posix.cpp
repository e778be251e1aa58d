// POSIX host services.  Everything here that a signal handler can reach is
// async-signal-safe: plain system calls and flags, no allocation, no stdio.
//
// A break signal (SIGINT, SIGTERM, SIGHUP) only sets a flag, which every host call looks
// at, and writes a byte into the break pipe, which every wait watches beside what it
// waits for.  So a break that arrives while the program works is honoured at the next
// host call, and one that arrives at any moment of a wait, even just before it starts,
// ends it: no break can fall between a look at the flag and a wait.  Every wait is one
// ppoll.  The files the program opens are non-blocking (their descriptions are its
// own); standard output, whose description it shares, is waited on before each write.
//
// Every file service works relative to WorkingDirectory, so that the same calls can
// serve a run in another directory through that directory's descriptor: compiled with
// LSQFIT_DIRECTORY_HOST defined, this unit gives its services in the namespace of
// platform_directory.h, for the library's runs in a caller's directory.
#include "platform.h"
#ifdef LSQFIT_DIRECTORY_HOST
#include "platform_directory.h"
#endif

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codes.h"

#ifdef LSQFIT_DIRECTORY_HOST
namespace directory_host {
#endif

namespace {

// Permissions of a created results file before the umask, as for any text file.
constexpr mode_t CreatedFileMode = 0666;
// The directory the program's file names are relative to: the current one, or the one
// a run in a directory uses.
#ifdef LSQFIT_DIRECTORY_HOST
int WorkingDirectory = AT_FDCWD;
#else
constexpr int WorkingDirectory = AT_FDCWD;
#endif
constexpr char ThisDirectory[] = ".";
// The kernel's protected-link rule applies in a directory with both bits: sticky, and
// writable by anyone.
constexpr mode_t SharedDirectoryBits = S_ISVTX | S_IWOTH;

// The signals that ask the run to end: Ctrl-C, a polite kill, a closed terminal.
constexpr int BreakSignalNumbers[] = {SIGINT, SIGTERM, SIGHUP};

// The break pipe holds a byte per break; any size of read empties it in a few.
constexpr std::size_t BreakPipeChunk = 64;

constexpr long long NanosecondsPerMillisecond = 1'000'000;
constexpr long long NanosecondsPerSecond = 1'000'000'000;

// A break signal has come.
volatile std::sig_atomic_t breakArrived = 0;
// A second one has come: the run ends at once.
volatile std::sig_atomic_t secondBreak = 0;
// The break action has run: the grace is running.
volatile std::sig_atomic_t breakNoticed = 0;
// The host is ending the run itself: no break is honoured on the way out.
volatile std::sig_atomic_t hostEnding = 0;
// When the grace ends, on the monotonic clock; set before breakNoticed.
timespec graceEnd{};
// The break pipe, both ends non-blocking: the handler writes, every wait watches.
int breakPipeRead = -1;
int breakPipeWrite = -1;
void (*breakAction)() = nullptr;
void (*divideFaultAction)() = nullptr;
void (*overdueAction)() = nullptr;

// The host's own end of a run that a break has not ended in time: what must not
// outlive it is emptied first.  Reached only from the main flow (a host call's look at
// the flags, or a wait), never from a handler.
[[noreturn]] void EndRunAsBreak() {
  hostEnding = 1;
  if (overdueAction != nullptr) overdueAction();
  _exit(CodeBreak);
}

// A break has come: the flags for the next host call, a byte for the wait under way.
void BreakArrived() {
  const int savedError = errno;
  if (breakArrived != 0) secondBreak = 1;
  breakArrived = 1;
  constexpr char Wake = 0;
  static_cast<void>(write(breakPipeWrite, &Wake, sizeof Wake));
  errno = savedError;
}

extern "C" void OnBreakSignal(int) { BreakArrived(); }

// SIGFPE from the processor (si_code > 0: FPE_INTDIV, FPE_INTOVF) is the divide fault;
// one sent by a process (kill, sigqueue, tgkill: si_code <= 0) asks the run to end, as
// a break does.
extern "C" void OnArithmeticSignal(int, siginfo_t* info, void*) {
  if (info->si_code > 0) {
    divideFaultAction();
  } else {
    BreakArrived();
  }
}

int Descriptor(Handle handle) { return static_cast<int>(handle); }

// The host's error number as a run-time code.  An I/O error is a read fault on an open,
// the emptying of a created file, an examination or a read, and a write fault on a
// write or a close: `ioErrorCode` says which.
RunCode CodeForHostError(int hostError, RunCode ioErrorCode) {
  switch (hostError) {
    case ENOENT: return CodeFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return CodePathNotFound;
    case EMFILE: case ENFILE: return CodeTooManyOpenFiles;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return CodeAccessDenied;
    case EBADF: return CodeInvalidHandle;
    case ENOSPC: case EDQUOT: case EFBIG: return CodeDiskWriteError;
    case EIO: return ioErrorCode;
    case EPIPE: return CodeWriteFault;
    case ENXIO: case ENODEV: case ENOMEDIUM: return CodeDriveNotReady;
    default: return CodeGeneralFailure;
  }
}

// Runs the break action once a break has come; the grace starts first, so that the
// end sequence the action runs is bounded too.  A second break ends the run.
void HonourBreak() {
  if (breakAction == nullptr || hostEnding != 0) return;
  if (secondBreak != 0) EndRunAsBreak();
  if (breakArrived == 0 || breakNoticed != 0) return;
  clock_gettime(CLOCK_MONOTONIC, &graceEnd);
  const long long end = graceEnd.tv_nsec + BreakGraceMilliseconds * NanosecondsPerMillisecond;
  graceEnd.tv_sec += static_cast<time_t>(end / NanosecondsPerSecond);
  graceEnd.tv_nsec = static_cast<long>(end % NanosecondsPerSecond);
  breakNoticed = 1;
  breakAction();
}

// What is left of the grace, zero when it is over.
timespec GraceLeft() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long left = static_cast<long long>(graceEnd.tv_sec - now.tv_sec) * NanosecondsPerSecond +
                   (graceEnd.tv_nsec - now.tv_nsec);
  if (left < 0) left = 0;
  return {static_cast<time_t>(left / NanosecondsPerSecond), static_cast<long>(left % NanosecondsPerSecond)};
}

// Waits until `fd` is ready for `events`, or a break comes: false when one came (the
// caller honours it and tries again).  The break pipe is emptied here, so that the
// byte of a break already honoured does not end the next wait.  Once a break is being
// honoured the wait lasts no longer than the grace; past it the run ends as a break.
bool WaitUntilReady(int fd, short events) {
  pollfd targets[] = {{fd, events, 0}, {breakPipeRead, POLLIN, 0}};
  timespec left{};
  const timespec* bound = nullptr;
  if (breakNoticed != 0) {
    left = GraceLeft();
    bound = &left;
  }
  const int ready = ppoll(targets, 2, bound, nullptr);
  if (ready == 0) EndRunAsBreak();
  if (targets[1].revents != 0) {
    char bytes[BreakPipeChunk];
    while (read(breakPipeRead, bytes, sizeof bytes) > 0) {
    }
    return false;
  }
  // Any other failure of the wait is left to the call itself to meet.
  return ready > 0 || errno != EINTR;
}

// Waits until a write to `fd` cannot block (false when a break came, as above).  A
// descriptor not open for writing never becomes writable: its write is let through at
// once, to fail.
bool WaitUntilWritable(int fd) {
  pollfd target{fd, POLLOUT, 0};
  const timespec noWait{0, 0};
  if (ppoll(&target, 1, &noWait, nullptr) != 0) return true;
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY) return true;
  return WaitUntilReady(fd, POLLOUT);
}

// Files the program opens never take a standard handle's number, even when one could
// not be reserved at start.
int AboveStandardHandles(int fd) {
  if (fd < 0 || fd > LastStandardHandle) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(LastStandardHandle) + 1);
  const int savedError = errno;
  close(fd);
  errno = savedError;
  return moved;
}

// Opens `name` in the working directory, non-blocking so that no open waits (a FIFO
// with no one at its other end): the descriptor, or -1 with errno.
int OpenInDirectory(const char* name, int flags) {
  for (;;) {
    HonourBreak();
    const int fd = AboveStandardHandles(
        openat(WorkingDirectory, name, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, CreatedFileMode));
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// Takes an opened descriptor as the program's handle, `status` its file's; a directory
// is refused (read-only, one opens without complaint, and it is no data file).
RunCode Adopt(int fd, Handle& handle, struct stat& status) {
  if (fstat(fd, &status) != 0) {
    const RunCode code = CodeForHostError(errno, CodeReadFault);
    close(fd);
    return code;
  }
  if (S_ISDIR(status.st_mode)) {
    close(fd);
    return CodeAccessDenied;
  }
  handle = fd;
  return 0;
}

// Whether the symbolic link `link` may be followed: everywhere but in a sticky
// directory that anyone may write to, where only a link of the user or of the
// directory's owner may (the kernel's protected_symlinks = 1).  There no other user can
// replace such a link, so the open that follows it opens what was examined.
RunCode MayFollowLink(const struct stat& link) {
  struct stat directory;
  if (fstatat(WorkingDirectory, ThisDirectory, &directory, 0) != 0) return CodeForHostError(errno, CodeReadFault);
  const bool shared = (directory.st_mode & SharedDirectoryBits) == SharedDirectoryBits;
  if (!shared || link.st_uid == geteuid() || link.st_uid == directory.st_uid) return 0;
  return CodeAccessDenied;
}

RunCode IdentityOf(const struct stat& status, FileIdentity& identity) {
  identity.isFile = !S_ISCHR(status.st_mode);
  identity.volumeKnown = true;
  identity.volume = static_cast<std::uint64_t>(status.st_dev);
  identity.index[0] = static_cast<std::uint64_t>(status.st_ino);
  identity.index[1] = 0;
  return 0;
}

void SetHandler(int signal, void (*handler)(int), const sigset_t& held) {
  struct sigaction action {};
  // A handler runs with the break signals held back, so that breaks never nest.
  action.sa_mask = held;
  action.sa_flags = 0;  // no SA_RESTART: a call that waits returns, so the break is honoured
  action.sa_handler = handler;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void PlatformReserveStandardHandles() {
  for (int fd = 0; fd <= LastStandardHandle; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // Lowest free number first, so this takes exactly `fd`.
      const int reserved = open("/dev/null", O_RDONLY | O_NOCTTY);
      if (reserved >= 0 && reserved != fd) close(reserved);
    }
  }
}

RunCode PlatformOpenExisting(const char* name, Handle& handle) {
  const int fd = OpenInDirectory(name, O_RDONLY);
  if (fd < 0) return CodeForHostError(errno, CodeReadFault);
  struct stat status;
  const RunCode code = Adopt(fd, handle, status);
  if (code != 0) return code;
  // A FIFO opened without waiting: wait, as a blocking open would, but for its first
  // bytes or its end, so that nothing else happens before the data is there.
  if (S_ISFIFO(status.st_mode)) {
    for (;;) {
      HonourBreak();
      if (WaitUntilReady(fd, POLLIN)) break;
    }
  }
  return 0;
}

RunCode PlatformOpenForWriting(const char* name, Handle& handle) {
  constexpr int Flags = O_WRONLY | O_CREAT;
  int fd = OpenInDirectory(name, Flags | O_NOFOLLOW);
  // ELOOP: `name` is a symbolic link, which is examined before it is followed.  If it
  // is no link any more when examined, the open without following is made once more.
  if (fd < 0 && errno == ELOOP) {
    struct stat link;
    if (fstatat(WorkingDirectory, name, &link, AT_SYMLINK_NOFOLLOW) != 0) return CodeForHostError(errno, CodeReadFault);
    const bool isLink = S_ISLNK(link.st_mode);
    if (isLink) {
      const RunCode code = MayFollowLink(link);
      if (code != 0) return code;
    }
    fd = OpenInDirectory(name, isLink ? Flags : Flags | O_NOFOLLOW);
  }
  if (fd < 0) return CodeForHostError(errno, CodeReadFault);
  struct stat status;
  return Adopt(fd, handle, status);
}

RunCode PlatformLock(Handle handle) {
  for (;;) {
    HonourBreak();
    if (flock(Descriptor(handle), LOCK_EX | LOCK_NB) == 0) return 0;
    switch (errno) {
      case EINTR: continue;
      case EWOULDBLOCK: return CodeAccessDenied;
      // A file system that keeps no locks: there is no hold to take, and none to meet.
      case ENOLCK: case EOPNOTSUPP: case EINVAL: return 0;
      default: return CodeForHostError(errno, CodeReadFault);
    }
  }
}

RunCode PlatformDuplicate(Handle handle, Handle& copy) {
  HonourBreak();
  const int fd = fcntl(Descriptor(handle), F_DUPFD_CLOEXEC, static_cast<int>(LastStandardHandle) + 1);
  if (fd < 0) return CodeForHostError(errno, CodeReadFault);
  copy = fd;
  return 0;
}

RunCode PlatformTruncate(Handle handle) {
  // Only a regular file has bytes to lose: a device or a pipe (results.txt linked to
  // /dev/null, say) is left as it is, as opening it with truncation would.
  struct stat status;
  if (fstat(Descriptor(handle), &status) == 0 && !S_ISREG(status.st_mode)) return 0;
  for (;;) {
    HonourBreak();
    const int result = ftruncate(Descriptor(handle), 0);
    if (result == 0) break;
    // Emptying is part of creating the file: an I/O error counts as on an open.
    if (errno != EINTR) return CodeForHostError(errno, CodeReadFault);
  }
  if (lseek(Descriptor(handle), 0, SEEK_SET) != 0) return CodeForHostError(errno, CodeReadFault);
  return 0;
}

RunCode PlatformFileIdentity(Handle handle, FileIdentity& identity) {
  HonourBreak();
  struct stat status;
  if (fstat(Descriptor(handle), &status) != 0) return CodeForHostError(errno, CodeReadFault);
  return IdentityOf(status, identity);
}

RunCode PlatformNamedFileIdentity(const char* name, FileIdentity& identity) {
  HonourBreak();
  struct stat status;
  if (fstatat(WorkingDirectory, name, &status, 0) != 0) return CodeForHostError(errno, CodeReadFault);
  return IdentityOf(status, identity);
}

// Kept out of line: inlined into the reader's token scan, its waits and break handling
// (needed once per 128 bytes) cost the scan about ten instructions per value.
[[gnu::noinline]] RunCode PlatformRead(Handle handle, std::uint8_t* buffer, std::size_t count, std::size_t& delivered) {
  delivered = 0;
  const int fd = Descriptor(handle);
  for (;;) {
    HonourBreak();
    const ssize_t got = read(fd, buffer, count);
    if (got >= 0) {
      delivered = static_cast<std::size_t>(got);
      return 0;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      WaitUntilReady(fd, POLLIN);
    } else if (errno != EINTR) {
      return CodeForHostError(errno, CodeReadFault);
    }
  }
}

RunCode PlatformWrite(Handle handle, const std::uint8_t* bytes, std::size_t count, std::size_t& stored) {
  const int fd = Descriptor(handle);
  const std::size_t start = stored;
  RunCode code = 0;
  while (stored < count) {
    HonourBreak();
    // Standard output may be a blocking pipe shared with others: a write is made only
    // once it has room, and the wait for room is one where a break is seen.
    if (!WaitUntilWritable(fd)) continue;
    const ssize_t put = write(fd, bytes + stored, count - stored);
    if (put > 0) {
      stored += static_cast<std::size_t>(put);
    } else if (put == 0) {
      break;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      // A failure after some bytes went out is a short write, as a host that stops
      // taking bytes reports it; a failure of the first byte is the error itself.
      code = stored > start ? 0 : CodeForHostError(errno, CodeWriteFault);
      break;
    }
  }
  // A break is honoured after the bytes went out, so that every line completed before
  // it reaches the output; only a write that waits is cut short by it.
  HonourBreak();
  return code;
}

RunCode PlatformClose(Handle handle) {
  HonourBreak();
  // The handle is released even when close reports EINTR, so it is never repeated.
  if (close(Descriptor(handle)) == 0 || errno == EINTR) return 0;
  return CodeForHostError(errno, CodeWriteFault);
}

bool PlatformIsCharacterDevice(Handle handle) {
  struct stat status;
  return fstat(Descriptor(handle), &status) == 0 && S_ISCHR(status.st_mode);
}

// SIGQUIT and SIGKILL keep the host's default.  The break signals and SIGFPE are let in
// whatever the parent left blocked: a blocked break would be lost, and a processor
// fault that finds SIGFPE blocked kills the process.
void PlatformInstallHooks(void (*onBreak)(), void (*onDivideFault)(), void (*onOverdue)()) {
  breakAction = onBreak;
  divideFaultAction = onDivideFault;
  overdueAction = onOverdue;
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    breakPipeRead = AboveStandardHandles(ends[0]);
    breakPipeWrite = AboveStandardHandles(ends[1]);
  }
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : BreakSignalNumbers) sigaddset(&held, signal);
  for (const int signal : BreakSignalNumbers) SetHandler(signal, OnBreakSignal, held);
  struct sigaction arithmetic {};
  arithmetic.sa_mask = held;
  arithmetic.sa_flags = SA_SIGINFO;
  arithmetic.sa_sigaction = OnArithmeticSignal;
  sigaction(SIGFPE, &arithmetic, nullptr);
  // A closed pipe and a file-size limit become the failing write's code.
  SetHandler(SIGPIPE, SIG_IGN, held);
  SetHandler(SIGXFSZ, SIG_IGN, held);
  sigset_t letIn = held;
  sigaddset(&letIn, SIGFPE);
  sigprocmask(SIG_UNBLOCK, &letIn, nullptr);
}

void PlatformExit(int status) { _exit(status); }

#ifdef LSQFIT_DIRECTORY_HOST
void PlatformUseDirectory(int directory) { WorkingDirectory = directory; }

int PlatformOpenDirectory(const char* path, int& error) {
  const int fd = AboveStandardHandles(open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  error = fd < 0 ? errno : 0;
  return fd;
}

void PlatformCloseDirectory(int directory) { close(directory); }
}  // namespace directory_host
#endif
