// lsqfit as a library: the whole run of the program as a function of its bytes.
//
// A run here is exactly a run of the `lsqfit` program: the same report, byte for byte,
// the same exit status and run-time error line, the same results.txt.  The program's
// numbers are 6-byte Reals with 40-bit significands; every one of them is exactly a
// double, so the doubles below are the program's values, not approximations.
//
// The functions are thread-safe: runs are serialised by a lock inside the library (the
// program's state is program-wide, so one run at a time per process).
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lsqfit {

// A token of "data.txt" as the run read it: where it starts (a byte offset from the
// start of the file) and its characters.
struct Token {
  std::size_t offset = 0;
  std::string text;
};

// What one run gives.
struct RunResult {
  std::string report;    // standard output, byte for byte as the program writes it
  int status = 0;        // the exit status
  std::string results;   // results.txt as the run leaves it: the table after status 0, else empty
  int code = 0;          // the run-time code of the report line; 0 when the run wrote none
  std::string location;  // the report line's location, "SSSS:OOOO"; empty when none
  int n = 0;             // N: the count's low 16 bits as a signed number; 0 if never read
  std::vector<double> y;  // the values of Y that were read, in order
  std::vector<double> x;  // the values of X that were read, in order
  // The fit's quantities: a and b once the line has been fitted, the variances once
  // they have been computed; empty otherwise.
  std::optional<double> a, b, sumR2, so2, sa2, sb2;

  // Where the run found what it read, for tools that point into the file.
  std::optional<Token> countToken;  // the count's token; empty when the file held none
  std::size_t valuesStart = 0;      // the offset past the count's line, where the values begin
  // The token of each value in y and x.  A value the file does not hold (it ended, or
  // 1Ah ended the data) has an empty text, at the offset where the reading stopped.
  std::vector<Token> yTokens, xTokens;
  std::optional<Token> invalidToken;  // the token that stopped the run with code 106
};

// Runs the program with "data.txt" holding bytes[0 .. size), standard output and
// results.txt in memory.  Nothing is read from or written to any file.
RunResult RunOnBytes(const void* bytes, std::size_t size);
RunResult RunOnBytes(std::span<const std::byte> bytes);

// Runs the program with no "data.txt" at all (the run stops with code 2).
RunResult RunWithoutData();

#ifndef _WIN32
// Runs the program as it runs in `directory`: "data.txt" is that directory's, read with
// every rule of the program; with `writeResults`, so is "results.txt", written with
// every promise of the program (refused when it is data.txt under another name or held
// by another run, emptied unless the run ends with status 0); without, results.txt is
// kept in memory only and the directory's is not touched.  Standard output is in
// memory.  Every file the run opens is closed when it ends.  Throws std::system_error
// when the directory itself cannot be opened (a run needs a directory to run in).
// (POSIX hosts only.)
RunResult RunInDirectory(const std::filesystem::path& directory, bool writeResults = true);
#endif

// The program's version, as its banner's last credit line gives it ("lsqfit 1.0").
const char* Version();

}  // namespace lsqfit
