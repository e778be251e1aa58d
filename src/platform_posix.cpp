// POSIX host services.  Everything here that a signal handler can reach is
// async-signal-safe: plain system calls and flags, no allocation, no stdio.
#include "platform.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "codes.h"

namespace {

// Permissions of a created results file before the umask, as for any text file.
constexpr mode_t CreatedFileMode = 0666;

volatile std::sig_atomic_t breakRequested = 0;
void (*breakAction)() = nullptr;
void (*divideFaultAction)() = nullptr;

extern "C" void OnBreakSignal(int) { breakRequested = 1; }
extern "C" void OnDivideFaultSignal(int) { divideFaultAction(); }

int Descriptor(Handle handle) { return static_cast<int>(handle); }

// The host's error number as a run-time code.  An I/O error is a read fault on an open,
// the emptying of a created file or a read, and a write fault on a write or a close:
// `ioErrorCode` says which.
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

void HonourBreak() {
  if (breakRequested != 0 && breakAction != nullptr) breakAction();
}

// A call that failed with EINTR is repeated, after the break (if that was the cause)
// had its say.
bool Interrupted(long result) {
  if (result >= 0 || errno != EINTR) return false;
  HonourBreak();
  return true;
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

bool IsDirectory(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

RunCode OpenWith(const char* name, int flags, Handle& handle) {
  for (;;) {
    HonourBreak();
    const int fd = AboveStandardHandles(open(name, flags | O_CLOEXEC | O_NOCTTY, CreatedFileMode));
    if (fd >= 0) {
      // Read-only, a directory opens without complaint; it is no data file.
      if (IsDirectory(fd)) {
        close(fd);
        return CodeAccessDenied;
      }
      handle = fd;
      return 0;
    }
    if (!Interrupted(fd)) return CodeForHostError(errno, CodeReadFault);
  }
}

void SetDisposition(int signal, void (*handler)(int)) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting call returns, so the break is honoured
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

RunCode PlatformOpenExisting(const char* name, Handle& handle) { return OpenWith(name, O_RDONLY, handle); }

RunCode PlatformOpenForWriting(const char* name, Handle& handle) {
  return OpenWith(name, O_WRONLY | O_CREAT, handle);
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
    if (!Interrupted(result)) return CodeForHostError(errno, CodeReadFault);
  }
  if (lseek(Descriptor(handle), 0, SEEK_SET) != 0) return CodeForHostError(errno, CodeReadFault);
  return 0;
}

bool PlatformSameFile(Handle first, Handle second) {
  struct stat one, other;
  if (fstat(Descriptor(first), &one) != 0 || fstat(Descriptor(second), &other) != 0) return false;
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

RunCode PlatformRead(Handle handle, std::uint8_t* buffer, std::size_t count, std::size_t& delivered) {
  delivered = 0;
  for (;;) {
    HonourBreak();
    const ssize_t got = read(Descriptor(handle), buffer, count);
    if (got >= 0) {
      delivered = static_cast<std::size_t>(got);
      return 0;
    }
    if (!Interrupted(got)) return CodeForHostError(errno, CodeReadFault);
  }
}

RunCode PlatformWrite(Handle handle, const std::uint8_t* bytes, std::size_t count, std::size_t& stored) {
  const std::size_t start = stored;
  RunCode code = 0;
  while (stored < count) {
    const ssize_t put = write(Descriptor(handle), bytes + stored, count - stored);
    if (put > 0) {
      stored += static_cast<std::size_t>(put);
      // A signal may have cut this write short: with `stored` current, the break need
      // not wait for the next write to be interrupted in its turn.
      if (stored < count) HonourBreak();
    } else if (put == 0) {
      break;
    } else if (!Interrupted(put)) {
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

void PlatformWriteDirect(const char* text, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t put = write(Descriptor(StandardOutputHandle), text + done, length - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put == 0 || errno != EINTR) {
      return;
    }
  }
}

// SIGQUIT and SIGKILL keep the host's default: they are the user's ways to end a run
// that no break may end (one waiting in the end sequence, say).
void PlatformInstallHooks(void (*onBreak)(), void (*onDivideFault)()) {
  breakAction = onBreak;
  divideFaultAction = onDivideFault;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) SetDisposition(signal, OnBreakSignal);
  SetDisposition(SIGFPE, OnDivideFaultSignal);
  // A closed pipe and a file-size limit become the failing write's code.
  SetDisposition(SIGPIPE, SIG_IGN);
  SetDisposition(SIGXFSZ, SIG_IGN);
}

void PlatformExit(int status) { _exit(status); }
