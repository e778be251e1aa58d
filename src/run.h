// The whole run of the program, from start-up to the end sequence: banner, data, fit,
// report, results table.  The process hosts call it from main; the in-memory host from
// the library, once per run.
#pragma once

#include <cstdint>

#include "stream.h"

// The reading statements of a run, in the order in which they take bytes of "data.txt".
enum class ReadStatement : std::uint8_t { Count, LineSkip, ValueOfY, ValueOfX };

// Watches the run's reading: when set, it is called after each reading statement (a
// failed one included, before the check that stops the run) with the data stream, whose
// offset then lies just past what the statement took.  Null (no watcher) unless the
// library sets it, to tell where each token of the file lies.
extern void (*WatchReading)(ReadStatement statement, const TextStream& data);

// Puts every variable of the program back to zero, as a fresh process has them: the
// state a run starts from.  A host that makes many runs in one process (the in-memory
// host) calls it before each.
void ZeroProgramState();

// Runs the program once, from the state a fresh process has (every variable zero);
// ends through the end sequence (stop.h), never by returning.
[[noreturn]] void RunProgram();
