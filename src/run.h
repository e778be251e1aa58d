// The whole run of the program, from start-up to the end sequence: banner, data, fit,
// report, results table.  The process hosts call it from main; the in-memory host from
// the library, once per run.
#pragma once

// Runs the program once; ends through the end sequence (stop.h), never by returning.
[[noreturn]] void RunProgram();
