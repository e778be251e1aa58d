// What the in-memory host shows beyond the common interface: the run's input and the
// bytes it leaves behind.  Only the library (and its tests) include this.
//
// "data.txt" is a byte buffer of the caller's, or missing; standard output and
// "results.txt" are captured in fixed buffers; standard output is a file, not a
// character device; no break and no divide fault arise.  The run's end returns to the
// caller of MemoryRun instead of ending the process.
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

// The input of one run: "data.txt" holds data[0 .. size), or is missing when `data` is
// null (the open then fails with code 2).
struct MemoryInput {
  const std::uint8_t* data;
  std::size_t size;
};

// What one run left behind: its exit status and the captured bytes.
struct MemoryOutcome {
  int status;
  std::string_view output;   // standard output, the run-time error line included
  std::string_view results;  // "results.txt" as the run leaves it; empty if never created
  bool resultsCreated;       // whether the run opened "results.txt" at all
};

// Runs `run` (the whole program) on the in-memory host with `input` and returns what it
// left.  The views point into the host's buffers and stay valid until the next call.
// Not reentrant: one run at a time per process (the program's state is program-wide).
MemoryOutcome MemoryRun(MemoryInput input, void (*run)());
