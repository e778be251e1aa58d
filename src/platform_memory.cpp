// The in-memory host: the run as a function of its bytes.  "data.txt" is the caller's
// buffer, standard output and "results.txt" are captured, and the end of the run is a
// jump back into MemoryRun, in place of the end of the process (platform.h says why that
// is safe).  A jump, not an exception: it costs a few instructions, and it needs no
// unwinding tables, whose first use in a statically linked program sorts all of them.
#include "platform.h"
#include "platform_memory.h"

#include <csetjmp>
#include <cstring>

#include "codes.h"

namespace {

constexpr char DataFileName[] = "data.txt";
constexpr char ResultFileName[] = "results.txt";

// The handles of the files this host knows; 0 to 2 are the standard ones.  The kept
// handle is the duplicate of the results file's, open until the run ends.
constexpr Handle DataHandle = LastStandardHandle + 1;
constexpr Handle ResultsHandle = LastStandardHandle + 2;
constexpr Handle KeptResultsHandle = LastStandardHandle + 3;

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
MemoryInput input;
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

// Every file here has the handle of its first open for its number; standard output is
// a file of its own.
FileIdentity IdentityOf(Handle file) { return {true, true, 0, {static_cast<std::uint64_t>(file), 0}}; }

}  // namespace

MemoryOutcome MemoryRun(MemoryInput runInput, void (*run)()) {
  input = runInput;
  dataCursor = 0;
  dataOpen = false;
  resultsOpen = false;
  resultsCreated = false;
  output.length = 0;
  results.length = 0;
  endStatus = 0;
  // A run that returns instead of ending (a check that only reads) ends with 0.
  if (setjmp(runEnd) == 0) run();
  return {endStatus, output.View(), results.View(), resultsCreated};
}

void PlatformReserveStandardHandles() {}

RunCode PlatformOpenExisting(const char* name, Handle& handle) {
  if (!Named(name, DataFileName) || input.data == nullptr) return CodeFileNotFound;
  dataOpen = true;
  dataCursor = 0;
  handle = DataHandle;
  return 0;
}

RunCode PlatformOpenForWriting(const char* name, Handle& handle) {
  // No other file exists here: a name the host does not hold has no directory to go in.
  if (!Named(name, ResultFileName)) return CodePathNotFound;
  resultsOpen = true;
  resultsCreated = true;
  handle = ResultsHandle;
  return 0;
}

// One run at a time per process: no other holds the file.
RunCode PlatformLock(Handle) { return 0; }

RunCode PlatformDuplicate(Handle handle, Handle& copy) {
  if (handle != ResultsHandle || !resultsOpen) return CodeInvalidHandle;
  copy = KeptResultsHandle;
  return 0;
}

RunCode PlatformTruncate(Handle handle) {
  if (handle == ResultsHandle || handle == KeptResultsHandle) results.length = 0;
  return 0;
}

RunCode PlatformFileIdentity(Handle handle, FileIdentity& identity) {
  if (handle == KeptResultsHandle) handle = ResultsHandle;
  identity = IdentityOf(handle);
  return 0;
}

RunCode PlatformNamedFileIdentity(const char* name, FileIdentity& identity) {
  if (Named(name, DataFileName) && input.data != nullptr) {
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
  if (handle != DataHandle || !dataOpen) return CodeInvalidHandle;
  const std::size_t left = input.size - dataCursor;
  delivered = count < left ? count : left;
  std::memcpy(buffer, input.data + dataCursor, delivered);
  dataCursor += delivered;
  return 0;
}

RunCode PlatformWrite(Handle handle, const std::uint8_t* bytes, std::size_t count, std::size_t& stored) {
  if (stored >= count) return 0;
  if (handle == StandardOutputHandle) {
    stored += output.Append(bytes + stored, count - stored);
  } else if (handle == ResultsHandle && resultsOpen) {
    stored += results.Append(bytes + stored, count - stored);
  } else {
    return CodeInvalidHandle;
  }
  return 0;
}

RunCode PlatformClose(Handle handle) {
  if (handle == DataHandle && dataOpen) {
    dataOpen = false;
  } else if (handle == ResultsHandle && resultsOpen) {
    resultsOpen = false;
  } else {
    return CodeInvalidHandle;
  }
  return 0;
}

bool PlatformIsCharacterDevice(Handle) { return false; }

// Nothing to hook: no break request and no divide fault reach a run in memory, and the
// host never ends a run itself.
void PlatformInstallHooks(void (*)(), void (*)(), void (*)()) {}

void PlatformExit(int status) {
  endStatus = status;
  std::longjmp(runEnd, 1);
}
