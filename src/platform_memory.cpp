// The in-memory host: the run as a function of its bytes.  "data.txt" is the caller's
// buffer, standard output and "results.txt" are captured, and the end of the run is a
// jump back into MemoryRun, in place of the end of the process (platform.h says why that
// is safe).  A jump, not an exception: it costs a few instructions, and it needs no
// unwinding tables, whose first use in a statically linked program sorts all of them.
//
// For a run in a directory the files are the directory's, through the POSIX host's own
// file services (platform_directory.h): every handle below MemoryHandles is one of
// theirs, every other one is this host's.
#include "platform.h"
#include "platform_memory.h"

#include <csetjmp>
#include <cstring>

#include "codes.h"
#ifdef LSQFIT_DIRECTORY_HOST
#include "platform_directory.h"
#endif

namespace {

constexpr char DataFileName[] = "data.txt";
constexpr char ResultFileName[] = "results.txt";

// This host's handles lie above any descriptor a host gives (2^30, beyond every limit
// on open files), so that the directory's files and the memory's never mix.  The kept
// handle is the duplicate of the results file's, open until the run ends.
constexpr Handle MemoryHandles = Handle{1} << 30;
constexpr Handle DataHandle = MemoryHandles + 1;
constexpr Handle ResultsHandle = MemoryHandles + 2;
constexpr Handle KeptResultsHandle = MemoryHandles + 3;
// The volume this host's files are on: none a host names.
constexpr std::uint64_t MemoryVolume = ~std::uint64_t{0};

// A fixed buffer that takes bytes until it is full.
template <std::size_t Capacity>
struct Capture {
  char bytes[Capacity];
  std::size_t length;

  // Appends as many of `count` bytes as there is room for; returns how many.
  std::size_t Append(const std::uint8_t* from, std::size_t count) {
    const std::size_t room = Capacity - length;
    const std::size_t taken = count < room ? count : room;
    std::memcpy(bytes + length, from, taken);
    length += taken;
    return taken;
  }
  std::string_view View() const { return {bytes, length}; }
};

// The state of the run under way.
const MemoryInput* input;
std::size_t dataCursor;
bool dataOpen;
bool resultsOpen;
bool resultsCreated;
Capture<MemoryOutputCapacity> output;
Capture<MemoryResultsCapacity> results;

// Where PlatformExit jumps to, and the status it ends the run with.
std::jmp_buf runEnd;
int endStatus;

bool Named(const char* name, const char* expected) { return std::strcmp(name, expected) == 0; }

bool InDirectory() { return input->directory != NoDirectory; }

// Every file here has the handle of its first open for its number; standard output is
// a file of its own.
FileIdentity IdentityOf(Handle file) {
  return {true, true, MemoryVolume, {static_cast<std::uint64_t>(file), 0}};
}

#ifdef LSQFIT_DIRECTORY_HOST
namespace directory = directory_host;

// Whether a handle is one of the directory's files: neither standard nor this host's.
bool OfDirectory(Handle handle) { return handle > LastStandardHandle && handle < MemoryHandles; }

// The directory's files the run has open, closed when it ends as the end of a process
// would close them; results.txt's handles are marked, so that what goes into the file
// is kept in the capture too.
struct OpenFile {
  Handle handle;
  bool isResults;
};
constexpr int MaxOpenFiles = 8;  // the run opens data.txt and results.txt and one duplicate
OpenFile openFiles[MaxOpenFiles];
int openFileCount;

void Track(Handle handle, bool isResults) {
  if (openFileCount < MaxOpenFiles) openFiles[openFileCount++] = {handle, isResults};
}

OpenFile* Tracked(Handle handle) {
  for (int i = 0; i < openFileCount; ++i) {
    if (openFiles[i].handle == handle) return &openFiles[i];
  }
  return nullptr;
}

void Untrack(Handle handle) {
  OpenFile* file = Tracked(handle);
  if (file != nullptr) *file = openFiles[--openFileCount];
}

bool IsResults(Handle handle) {
  const OpenFile* file = Tracked(handle);
  return file != nullptr && file->isResults;
}

void CloseEveryFile() {
  while (openFileCount > 0) static_cast<void>(directory::PlatformClose(openFiles[--openFileCount].handle));
}
#endif

}  // namespace

MemoryOutcome MemoryRun(const MemoryInput& runInput, void (*run)()) {
  input = &runInput;
  dataCursor = 0;
  dataOpen = false;
  resultsOpen = false;
  resultsCreated = false;
  output.length = 0;
  results.length = 0;
  endStatus = 0;
#ifdef LSQFIT_DIRECTORY_HOST
  openFileCount = 0;
  if (InDirectory()) directory::PlatformUseDirectory(runInput.directory);
#endif
  // A run that returns instead of ending (a check that only reads) ends with 0.
  if (setjmp(runEnd) == 0) run();
#ifdef LSQFIT_DIRECTORY_HOST
  CloseEveryFile();
#endif
  return {endStatus, output.View(), results.View()};
}

void PlatformReserveStandardHandles() {}

RunCode PlatformOpenExisting(const char* name, Handle& handle) {
#ifdef LSQFIT_DIRECTORY_HOST
  if (InDirectory()) {
    const RunCode code = directory::PlatformOpenExisting(name, handle);
    if (code == 0) Track(handle, false);
    return code;
  }
#endif
  if (!Named(name, DataFileName) || input->data == nullptr) return CodeFileNotFound;
  dataOpen = true;
  dataCursor = 0;
  handle = DataHandle;
  return 0;
}

RunCode PlatformOpenForWriting(const char* name, Handle& handle) {
#ifdef LSQFIT_DIRECTORY_HOST
  if (InDirectory() && input->resultsInDirectory) {
    const RunCode code = directory::PlatformOpenForWriting(name, handle);
    if (code == 0) {
      Track(handle, Named(name, ResultFileName));
      resultsCreated = true;
    }
    return code;
  }
#endif
  // No other file exists here: a name the host does not hold has no directory to go in.
  if (!Named(name, ResultFileName)) return CodePathNotFound;
  resultsOpen = true;
  resultsCreated = true;
  handle = ResultsHandle;
  return 0;
}

RunCode PlatformLock(Handle handle) {
#ifdef LSQFIT_DIRECTORY_HOST
  if (OfDirectory(handle)) return directory::PlatformLock(handle);
#endif
  // One run at a time per process: no other holds a file in memory.
  static_cast<void>(handle);
  return 0;
}

RunCode PlatformDuplicate(Handle handle, Handle& copy) {
#ifdef LSQFIT_DIRECTORY_HOST
  if (OfDirectory(handle)) {
    const RunCode code = directory::PlatformDuplicate(handle, copy);
    if (code == 0) Track(copy, IsResults(handle));
    return code;
  }
#endif
  if (handle != ResultsHandle || !resultsOpen) return CodeInvalidHandle;
  copy = KeptResultsHandle;
  return 0;
}

RunCode PlatformTruncate(Handle handle) {
#ifdef LSQFIT_DIRECTORY_HOST
  if (OfDirectory(handle)) {
    const RunCode code = directory::PlatformTruncate(handle);
    if (IsResults(handle)) results.length = 0;
    return code;
  }
#endif
  if (handle == ResultsHandle || handle == KeptResultsHandle) results.length = 0;
  return 0;
}

RunCode PlatformFileIdentity(Handle handle, FileIdentity& identity) {
#ifdef LSQFIT_DIRECTORY_HOST
  if (OfDirectory(handle)) return directory::PlatformFileIdentity(handle, identity);
#endif
  if (handle == KeptResultsHandle) handle = ResultsHandle;
  identity = IdentityOf(handle);
  return 0;
}

RunCode PlatformNamedFileIdentity(const char* name, FileIdentity& identity) {
#ifdef LSQFIT_DIRECTORY_HOST
  if (InDirectory() && (Named(name, DataFileName) || input->resultsInDirectory)) {
    return directory::PlatformNamedFileIdentity(name, identity);
  }
#endif
  if (Named(name, DataFileName) && input->data != nullptr && !InDirectory()) {
    identity = IdentityOf(DataHandle);
  } else if (Named(name, ResultFileName) && resultsCreated) {
    identity = IdentityOf(ResultsHandle);
  } else {
    return CodeFileNotFound;
  }
  return 0;
}

RunCode PlatformRead(Handle handle, std::uint8_t* buffer, std::size_t count, std::size_t& delivered) {
  delivered = 0;
  if (handle == StandardInputHandle) return 0;
  RunCode code = 0;
#ifdef LSQFIT_DIRECTORY_HOST
  if (OfDirectory(handle)) {
    code = directory::PlatformRead(handle, buffer, count, delivered);
  } else
#endif
  {
    if (handle != DataHandle || !dataOpen) return CodeInvalidHandle;
    const std::size_t left = input->size - dataCursor;
    delivered = count < left ? count : left;
    std::memcpy(buffer, input->data + dataCursor, delivered);
    dataCursor += delivered;
  }
  if (input->onDataRead != nullptr && delivered > 0) input->onDataRead(buffer, delivered);
  return code;
}

RunCode PlatformWrite(Handle handle, const std::uint8_t* bytes, std::size_t count, std::size_t& stored) {
  if (stored >= count) return 0;
  if (handle == StandardOutputHandle) {
    stored += output.Append(bytes + stored, count - stored);
    return 0;
  }
#ifdef LSQFIT_DIRECTORY_HOST
  if (OfDirectory(handle)) {
    const std::size_t before = stored;
    const RunCode code = directory::PlatformWrite(handle, bytes, count, stored);
    if (IsResults(handle)) results.Append(bytes + before, stored - before);
    return code;
  }
#endif
  if (handle != ResultsHandle || !resultsOpen) return CodeInvalidHandle;
  stored += results.Append(bytes + stored, count - stored);
  return 0;
}

RunCode PlatformClose(Handle handle) {
#ifdef LSQFIT_DIRECTORY_HOST
  if (OfDirectory(handle)) {
    Untrack(handle);
    return directory::PlatformClose(handle);
  }
#endif
  if (handle == DataHandle && dataOpen) {
    dataOpen = false;
  } else if (handle == ResultsHandle && resultsOpen) {
    resultsOpen = false;
  } else {
    return CodeInvalidHandle;
  }
  return 0;
}

bool PlatformIsCharacterDevice(Handle handle) {
#ifdef LSQFIT_DIRECTORY_HOST
  if (OfDirectory(handle)) return directory::PlatformIsCharacterDevice(handle);
#endif
  static_cast<void>(handle);
  return false;
}

// Nothing to hook: no break request and no divide fault reach a run in memory, and the
// host never ends a run itself.
void PlatformInstallHooks(void (*)(), void (*)(), void (*)()) {}

void PlatformExit(int status) {
  endStatus = status;
  std::longjmp(runEnd, 1);
}
