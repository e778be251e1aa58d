// POSIX host services.  Everything here that a signal handler can reach is
// async-signal-safe: plain system calls and flags, no allocation, no stdio.
#include "platform.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint16_t CodeFileNotFound = 2;
constexpr std::uint16_t CodePathNotFound = 3;
constexpr std::uint16_t CodeTooManyOpenFiles = 4;
constexpr std::uint16_t CodeAccessDenied = 5;
constexpr std::uint16_t CodeInvalidHandle = 6;
constexpr std::uint16_t CodeDiskFull = 101;
constexpr std::uint16_t CodeDriveNotReady = 152;
constexpr std::uint16_t CodeWriteFault = 160;
constexpr std::uint16_t CodeReadFault = 161;
constexpr std::uint16_t CodeGeneralFailure = 162;

volatile std::sig_atomic_t breakRequested = 0;
void (*breakAction)() = nullptr;
void (*divideFaultAction)() = nullptr;

struct sigaction savedInterrupt, savedDivideFault, savedBrokenPipe;
bool hooksInstalled = false;

extern "C" void OnInterruptSignal(int) { breakRequested = 1; }
extern "C" void OnDivideFaultSignal(int) { divideFaultAction(); }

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
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, LastStandardHandle + 1);
  const int savedError = errno;
  close(fd);
  errno = savedError;
  return moved;
}

std::uint16_t OpenWith(const char* name, int flags, IoDirection direction, Handle& handle) {
  for (;;) {
    HonourBreak();
    const int fd = AboveStandardHandles(open(name, flags | O_CLOEXEC | O_NOCTTY, 0666));
    if (fd >= 0) {
      handle = fd;
      return 0;
    }
    if (!Interrupted(fd)) return CodeForHostError(errno, direction);
  }
}

}  // namespace

std::uint16_t CodeForHostError(int hostError, IoDirection direction) {
  switch (hostError) {
    case ENOENT: return CodeFileNotFound;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return CodePathNotFound;
    case EMFILE: case ENFILE: return CodeTooManyOpenFiles;
    case EACCES: case EPERM: case EROFS: case EISDIR: case ETXTBSY: return CodeAccessDenied;
    case EBADF: return CodeInvalidHandle;
    case ENOSPC: case EDQUOT: case EFBIG: return CodeDiskFull;
    case EIO: return direction == IoDirection::Reading ? CodeReadFault : CodeWriteFault;
    case EPIPE: return CodeWriteFault;
    case ENXIO: case ENODEV: case ENOMEDIUM: return CodeDriveNotReady;
    default: return CodeGeneralFailure;
  }
}

void PlatformReserveStandardHandles() {
  for (int fd = 0; fd <= LastStandardHandle; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // Lowest free number first, so this takes exactly `fd`.
      const int reserved = open("/dev/null", O_RDONLY | O_NOCTTY);
      if (reserved >= 0 && reserved != fd) close(reserved);
    }
  }
}

std::uint16_t PlatformOpenExisting(const char* name, Handle& handle) {
  const std::uint16_t code = OpenWith(name, O_RDONLY, IoDirection::Reading, handle);
  if (code != 0) return code;
  struct stat status;
  if (fstat(handle, &status) == 0 && S_ISDIR(status.st_mode)) {
    close(handle);
    return CodeAccessDenied;
  }
  return 0;
}

std::uint16_t PlatformCreate(const char* name, Handle& handle) {
  return OpenWith(name, O_WRONLY | O_CREAT | O_TRUNC, IoDirection::Writing, handle);
}

std::uint16_t PlatformRead(Handle handle, std::uint8_t* buffer, std::size_t count, std::size_t& delivered) {
  delivered = 0;
  for (;;) {
    HonourBreak();
    const ssize_t got = read(handle, buffer, count);
    if (got >= 0) {
      delivered = static_cast<std::size_t>(got);
      return 0;
    }
    if (!Interrupted(got)) return CodeForHostError(errno, IoDirection::Reading);
  }
}

std::uint16_t PlatformWrite(Handle handle, const std::uint8_t* bytes, std::size_t count, std::size_t& stored) {
  stored = 0;
  std::uint16_t code = 0;
  while (stored < count) {
    const ssize_t put = write(handle, bytes + stored, count - stored);
    if (put > 0) {
      stored += static_cast<std::size_t>(put);
    } else if (put == 0) {
      break;
    } else if (!Interrupted(put)) {
      // A failure after some bytes went out is a short write, as a host that stops
      // taking bytes reports it; a failure of the first byte is the error itself.
      code = stored > 0 ? 0 : CodeForHostError(errno, IoDirection::Writing);
      break;
    }
  }
  // A break is honoured after the bytes went out, so that every line completed before
  // it reaches the output; only a write that waits is cut short by it.
  HonourBreak();
  return code;
}

std::uint16_t PlatformClose(Handle handle) {
  HonourBreak();
  // The handle is released even when close reports EINTR, so it is never repeated.
  if (close(handle) == 0 || errno == EINTR) return 0;
  return CodeForHostError(errno, IoDirection::Writing);
}

bool PlatformIsCharacterDevice(Handle handle) {
  struct stat status;
  return fstat(handle, &status) == 0 && S_ISCHR(status.st_mode);
}

void PlatformWriteDirect(const char* text, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t put = write(StandardOutputHandle, text + done, length - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put == 0 || errno != EINTR) {
      return;
    }
  }
}

void PlatformInstallHooks(void (*onBreak)(), void (*onDivideFault)()) {
  breakAction = onBreak;
  divideFaultAction = onDivideFault;

  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a waiting open or read returns to honour the break
  action.sa_handler = OnInterruptSignal;
  sigaction(SIGINT, &action, &savedInterrupt);
  action.sa_handler = OnDivideFaultSignal;
  sigaction(SIGFPE, &action, &savedDivideFault);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, &savedBrokenPipe);
  hooksInstalled = true;
}

void PlatformRestoreHooks() {
  if (!hooksInstalled) return;
  sigaction(SIGINT, &savedInterrupt, nullptr);
  sigaction(SIGFPE, &savedDivideFault, nullptr);
  sigaction(SIGPIPE, &savedBrokenPipe, nullptr);
  hooksInstalled = false;
}

void PlatformExit(int status) { _exit(status); }
