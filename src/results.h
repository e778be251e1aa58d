// The results file, "results.txt": the run's numbers for other programs, exactly.
//
// Lines end with CR LF:
//   quantity,value,bytes
//   N,<N>,
//   <name>,<value>,<bytes>      for a, b, SumR2, So2, Sa2, Sb2
// where value is the shortest decimal text that reads back, as an IEEE double, to
// exactly the Real (every Real is exactly a double), and bytes is the Real's six bytes
// as two-digit upper-case hexadecimal numbers separated by single spaces, byte 0 first.
// The bytes hold spaces so that no reader of comma-separated files takes them for a
// number.
#pragma once

#include "stream.h"

extern TextStream ResultFile;

// Closes ResultFile's binding: no results file until the run opens one.  Part of the
// run's start-up.
void ZeroResultFileState();

// Binds ResultFile to "results.txt" and opens it for writing a new table: created, or
// emptied unless it is the file `dataFile` reads (then 5 is recorded and it is left as
// it is).  Until the run ends with status 0 the end sequence keeps it empty.
void OpenResultFile(const TextStream& dataFile);

// Writes the whole table, from N and the results of the fit, with one host call.
void WriteResultTable();

// Closes the results file.
void CloseResultFile();
