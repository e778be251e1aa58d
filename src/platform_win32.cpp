// Windows host services, on the Win32 calls themselves.  The C runtime's files are
// never used: its text mode turns LF into CR LF (the program writes CR LF itself) and
// takes the byte 1Ah for the end of a file, which the data file reader must see.
//
// The break arrives on a thread of its own (the console control handler); it sets a
// flag and wakes the main thread out of a waiting call, where the break is honoured as
// on POSIX.  Some waits cannot be woken (Wine cancels no write blocked on a full pipe):
// the handler thread ends the process itself once the break's grace is over, and at
// once on a second break.  Everything else runs on the main thread.
#include "platform.h"
#include "platform_win32.h"
#include "console_pause.h"

#include <atomic>
#include <cstring>

#include <windows.h>

namespace {

// The longest file name the program passes, wide, with its terminating zero; the
// program's own names are far shorter.
constexpr std::size_t MaxNameLength = MAX_PATH;
// The most bytes one ReadFile or WriteFile is asked for (its count is a DWORD).
constexpr std::size_t MaxTransfer = 1u << 30;

// The Windows device errors, ERROR_WRITE_PROTECT to ERROR_GEN_FAILURE, are the device
// error numbers 0 to 12 in order.
constexpr DWORD FirstDeviceError = ERROR_WRITE_PROTECT;
constexpr DWORD LastDeviceError = ERROR_GEN_FAILURE;

// The break handler retries waking the main thread until it has seen the break: a
// cancel that lands just before the main thread enters its wait finds nothing to
// cancel.
constexpr DWORD CancelRetryMilliseconds = 10;

std::atomic<bool> breakRequested{false};
// Set once the main thread has run the break action and needs no more waking.
std::atomic<bool> breakNoticed{false};

// Where the main thread is, for the handler thread that must end an overdue run: inside
// a read it touches nothing that the end sequence needs, so the end sequence may run on
// the handler thread (Stopped); the main thread, back from its read, then stops too.
enum class MainThread : int { Working, Reading, Stopped };
std::atomic<MainThread> mainThreadState{MainThread::Working};
// Set once the main thread ends the process (and may wait for a key first): the run is
// over, and the handler thread leaves its end to it.
std::atomic<bool> mainExiting{false};
HANDLE mainThread = nullptr;
void (*breakAction)() = nullptr;
void (*divideFaultAction)() = nullptr;
void (*overdueAction)() = nullptr;

// The host handle for a program handle; 0 to 2 are the process's standard handles,
// null when the process has none (a write to it then fails with an invalid handle).
HANDLE HostHandle(Handle handle) {
  if (handle < 0 || handle > LastStandardHandle) return reinterpret_cast<HANDLE>(handle);
  constexpr DWORD Standard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  const HANDLE host = GetStdHandle(Standard[handle]);
  return host == INVALID_HANDLE_VALUE ? nullptr : host;
}

// Runs the break action when a break is pending; returns only if the action does.
// The main thread's end sequence is then under way, and the waking stops.
void HonourBreak() {
  if (!breakRequested.load() || breakAction == nullptr || breakNoticed.exchange(true)) return;
  breakAction();
}

// Whether the failed call was cut short by the break handler's cancel: then the break
// (if it is still to be honoured) has had its say and the call is repeated.
bool Cancelled(DWORD error) {
  if (error != ERROR_OPERATION_ABORTED) return false;
  HonourBreak();
  return true;
}

// Widens the program's ASCII file name for the wide-character calls; false when it
// does not fit.
bool WidenName(const char* name, wchar_t (&wide)[MaxNameLength]) {
  for (std::size_t i = 0; i < MaxNameLength; ++i) {
    wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(name[i]));
    if (name[i] == '\0') return true;
  }
  return false;
}

// Whether the open handle is a directory; false when the host cannot tell.
bool IsDirectory(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  return GetFileInformationByHandle(file, &information) != 0 &&
         (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The identity of an open handle: only a disk file has one to compare; a console, NUL
// or a pipe can be no file of a directory.  The file id's query is the one that also
// answers for a handle Wine took over from Linux, though with volume 0, which is taken
// for a volume it cannot name.
RunCode IdentityOf(HANDLE file, FileIdentity& identity) {
  identity = FileIdentity{};
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(file);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return CodeForWindowsError(GetLastError());
  if (type != FILE_TYPE_DISK) return 0;
  FILE_ID_INFO information{};
  if (GetFileInformationByHandleEx(file, FileIdInfo, &information, sizeof information) == 0) {
    return CodeForWindowsError(GetLastError());
  }
  static_assert(sizeof information.FileId.Identifier == sizeof identity.index);
  identity.isFile = true;
  identity.volumeKnown = information.VolumeSerialNumber != 0;
  identity.volume = information.VolumeSerialNumber;
  std::memcpy(identity.index, information.FileId.Identifier, sizeof identity.index);
  return 0;
}

// Opens `name` with the given access, sharing and disposition; a directory is refused
// with 5 (CreateFileW refuses one itself, and this holds even where it would not).
RunCode OpenWith(const char* name, DWORD access, DWORD sharing, DWORD disposition, Handle& handle) {
  wchar_t wide[MaxNameLength];
  if (!WidenName(name, wide)) return CodeForWindowsError(ERROR_FILENAME_EXCED_RANGE);
  for (;;) {
    HonourBreak();
    const HANDLE file = CreateFileW(wide, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      if (IsDirectory(file)) {
        CloseHandle(file);
        return CodeAccessDenied;
      }
      handle = reinterpret_cast<Handle>(file);
      return 0;
    }
    const DWORD error = GetLastError();
    if (!Cancelled(error)) return CodeForWindowsError(error);
  }
}

// The console control handler, on a thread of its own for each event.  Ctrl-C,
// Ctrl-Break and closing the console are the break; other events keep the host's
// handling.  It never returns: the process ends first, by the main thread's end
// sequence or, when that has not finished within the grace, here.  (After a close the
// host would end the process as soon as the handler returned.)
BOOL WINAPI OnConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (mainExiting.load()) Sleep(INFINITE);
  if (breakRequested.exchange(true)) {
    breakNoticed.store(true);
    if (overdueAction != nullptr) overdueAction();
    ExitProcess(CodeBreak);
  }
  const ULONGLONG start = GetTickCount64();
  while (GetTickCount64() - start < static_cast<ULONGLONG>(BreakGraceMilliseconds)) {
    if (mainExiting.load()) Sleep(INFINITE);
    if (!breakNoticed.load()) CancelSynchronousIo(mainThread);
    Sleep(CancelRetryMilliseconds);
  }
  if (mainExiting.load()) Sleep(INFINITE);
  // Overdue.  A main thread held in a read (Wine cancels none of a FIFO) has not seen
  // the break: its end sequence runs here instead, with every byte it would write out.
  // One held in a write (Wine cancels none blocked on a full pipe) keeps its block: only
  // what must not stay is emptied.
  MainThread reading = MainThread::Reading;
  const bool noticed = breakNoticed.exchange(true);
  if (!noticed && breakAction != nullptr && mainThreadState.compare_exchange_strong(reading, MainThread::Stopped)) {
    breakAction();
  }
  // The host calls made here honour no break: breakNoticed is set.
  if (overdueAction != nullptr) overdueAction();
  ExitProcess(CodeBreak);
}

// The processor's divide fault (#DE) reaches a Windows program as one of two
// exceptions: division by zero, or a quotient too large (the most negative number
// divided by -1).
LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  if ((code == EXCEPTION_INT_DIVIDE_BY_ZERO || code == EXCEPTION_INT_OVERFLOW) && divideFaultAction != nullptr) {
    divideFaultAction();
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

RunCode CodeForWindowsError(std::uint32_t error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return CodeFileNotFound;
    case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_FILENAME_EXCED_RANGE: return CodePathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return CodeTooManyOpenFiles;
    // A sharing or lock violation: the file is open in another program (a spreadsheet).
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION: return CodeAccessDenied;
    case ERROR_INVALID_HANDLE: return CodeInvalidHandle;
    case ERROR_HANDLE_DISK_FULL: case ERROR_DISK_FULL: return CodeDiskWriteError;
    case ERROR_BROKEN_PIPE: case ERROR_NO_DATA: case ERROR_PIPE_NOT_CONNECTED: return CodeWriteFault;
    default: break;
  }
  if (error >= FirstDeviceError && error <= LastDeviceError) {
    return static_cast<RunCode>(CodeFirstDeviceError + (error - FirstDeviceError));
  }
  return CodeGeneralFailure;
}

// Standard handles are reached through GetStdHandle, never by number, so no file the
// program opens can take the place of a missing one.
void PlatformReserveStandardHandles() {}

// Others may read and write data.txt meanwhile, as under DOS's compatibility sharing; it
// also lets results.txt be opened on the same file, so that the comparison of the two
// (not a sharing failure) is what refuses it.
RunCode PlatformOpenExisting(const char* name, Handle& handle) {
  return OpenWith(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, handle);
}

// Others may read results.txt meanwhile, but none may write it: another run, or a
// program that holds it open for writing or denies writing, makes this a sharing
// violation (5).  That is the run's hold on the file.
RunCode PlatformOpenForWriting(const char* name, Handle& handle) {
  return OpenWith(name, GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS, handle);
}

RunCode PlatformLock(Handle) { return 0; }

RunCode PlatformDuplicate(Handle handle, Handle& copy) {
  HonourBreak();
  HANDLE duplicate = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), HostHandle(handle), GetCurrentProcess(), &duplicate, 0, FALSE,
                      DUPLICATE_SAME_ACCESS) == 0) {
    return CodeForWindowsError(GetLastError());
  }
  copy = reinterpret_cast<Handle>(duplicate);
  return 0;
}

RunCode PlatformTruncate(Handle handle) {
  const HANDLE file = HostHandle(handle);
  for (;;) {
    HonourBreak();
    LARGE_INTEGER start{};
    if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(file) != 0) return 0;
    const DWORD error = GetLastError();
    if (!Cancelled(error)) return CodeForWindowsError(error);
  }
}

RunCode PlatformFileIdentity(Handle handle, FileIdentity& identity) {
  HonourBreak();
  return IdentityOf(HostHandle(handle), identity);
}

// Opened for its attributes alone, sharing everything, so that no other program's
// handle on the file stands in the way; a directory opens too.
RunCode PlatformNamedFileIdentity(const char* name, FileIdentity& identity) {
  wchar_t wide[MaxNameLength];
  if (!WidenName(name, wide)) return CodeForWindowsError(ERROR_FILENAME_EXCED_RANGE);
  HonourBreak();
  const HANDLE file = CreateFileW(wide, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return CodeForWindowsError(GetLastError());
  const RunCode code = IdentityOf(file, identity);
  CloseHandle(file);
  return code;
}

RunCode PlatformRead(Handle handle, std::uint8_t* buffer, std::size_t count, std::size_t& delivered) {
  delivered = 0;
  const DWORD asked = static_cast<DWORD>(count < MaxTransfer ? count : MaxTransfer);
  for (;;) {
    HonourBreak();
    DWORD got = 0;
    mainThreadState.store(MainThread::Reading);
    const BOOL done = ReadFile(HostHandle(handle), buffer, asked, &got, nullptr);
    const DWORD error = done != 0 ? ERROR_SUCCESS : GetLastError();
    // The handler thread has taken over the end of the run meanwhile.
    if (mainThreadState.exchange(MainThread::Working) == MainThread::Stopped) Sleep(INFINITE);
    if (done != 0) {
      delivered = got;
      return 0;
    }
    // A pipe whose writer has gone is at its end, as a POSIX read of 0 bytes says.
    if (error == ERROR_BROKEN_PIPE) return 0;
    if (!Cancelled(error)) return CodeForWindowsError(error);
  }
}

RunCode PlatformWrite(Handle handle, const std::uint8_t* bytes, std::size_t count, std::size_t& stored) {
  const HANDLE file = HostHandle(handle);
  const std::size_t start = stored;
  RunCode code = 0;
  while (stored < count) {
    HonourBreak();
    const std::size_t left = count - stored;
    DWORD put = 0;
    const BOOL done = WriteFile(file, bytes + stored, static_cast<DWORD>(left < MaxTransfer ? left : MaxTransfer), &put, nullptr);
    // A cancelled write may have stored part of its bytes: they count before the break
    // is honoured, so that none is passed twice.
    stored += put;
    if (done != 0) {
      if (put == 0) break;
      continue;
    }
    const DWORD error = GetLastError();
    if (!Cancelled(error)) {
      // A failure after some bytes went out is a short write, as a host that stops
      // taking bytes reports it; a failure of the first byte is the error itself.
      code = stored > start ? 0 : CodeForWindowsError(error);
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
  if (CloseHandle(HostHandle(handle)) != 0) return 0;
  return CodeForWindowsError(GetLastError());
}

bool PlatformIsCharacterDevice(Handle handle) { return GetFileType(HostHandle(handle)) == FILE_TYPE_CHAR; }

void PlatformInstallHooks(void (*onBreak)(), void (*onDivideFault)(), void (*onOverdue)()) {
  breakAction = onBreak;
  divideFaultAction = onDivideFault;
  overdueAction = onOverdue;
  // The control handler cancels the main thread's waiting call; that needs a real
  // handle to the thread, not the pseudo-handle GetCurrentThread gives.
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  // A parent may have started the program with Ctrl-C ignored; the break is honoured
  // all the same, as on POSIX.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  AddVectoredExceptionHandler(1, OnException);
  // A device error (a drive not ready) fails the call with its code; the user is never
  // asked in a dialog box how to go on.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

void PlatformExit(int status) {
  mainExiting.store(true);
  PauseIfOwnConsole(static_cast<unsigned>(status));
  ExitProcess(static_cast<UINT>(status));
}
