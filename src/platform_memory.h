// What the in-memory host shows beyond the common interface: the run's input and the
// bytes it leaves behind.  Only the library (and its tests) include this.
//
// "data.txt" is a byte buffer of the caller's, or missing; standard output and
// "results.txt" are captured in fixed buffers; standard output is a file, not a
// character device; no break and no divide fault arise.  The run's end returns to the
// caller of MemoryRun instead of ending the process.
//
// Where the POSIX host's file services are built in (LSQFIT_DIRECTORY_HOST), a run may
// instead take "data.txt", and also "results.txt" if asked, from a directory of the
// caller's, with every rule of the process build; standard output is captured all the
// same, and every file the run leaves open is closed when it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Room for standard output: the longest report (every number field 52 characters wide)
// with the run-time error line is far shorter.  A capture that is full takes no more
// bytes, as a full disk does.
inline constexpr std::size_t MemoryOutputCapacity = 2048;
// Room for "results.txt": the longest results table is far shorter.
inline constexpr std::size_t MemoryResultsCapacity = 1024;

// No directory: the run's files are in memory.
inline constexpr int NoDirectory = -1;

// The input of one run.
struct MemoryInput {
  // "data.txt" in memory: data[0 .. size), or missing when `data` is null (the open then
  // fails with code 2).  Not used for a run in a directory.
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  // A run in a directory: a descriptor open on it (NoDirectory: none).  "data.txt" is
  // then that directory's, and so is "results.txt" when resultsInDirectory is set (else
  // it is captured in memory and the directory's is not touched).
  int directory = NoDirectory;
  bool resultsInDirectory = false;
  // Called with the bytes of every read of "data.txt", in order; may be null.
  void (*onDataRead)(const std::uint8_t* bytes, std::size_t count) = nullptr;
};

// What one run left behind: its exit status and the captured bytes.
struct MemoryOutcome {
  int status;
  std::string_view output;   // standard output, the run-time error line included
  // "results.txt" as the run leaves it (in a directory: what the run wrote into it and
  // kept); empty if never created.
  std::string_view results;
};

// Runs `run` (the whole program) on the in-memory host with `input` and returns what it
// left.  The views point into the host's buffers and stay valid until the next call.
// Not reentrant: one run at a time per process (the program's state is program-wide).
MemoryOutcome MemoryRun(const MemoryInput& input, void (*run)());
