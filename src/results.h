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

// Binds ResultFile to "results.txt" and opens it for writing a new table: created when
// missing, then emptied.  It is refused, untouched and closed again, with 5 recorded,
// when another run holds it, when it is the file `dataFile` reads or the file standard
// output goes into (through a link, or `lsqfit > results.txt`), unless it is a device;
// and with the failure's code when either file of such a comparison cannot be
// examined.  From its emptying on, the end sequence of a run that does not end with
// status 0 empties it again, through a handle of its own.
void OpenResultFile(const TextStream& dataFile);

// Writes the whole table, from N and the results of the fit, with one host call.
void WriteResultTable();

// Closes the results file.  The run's last host call that can fail: once it has
// succeeded nothing can change the run's outcome.
void CloseResultFile();
