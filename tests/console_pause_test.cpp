// The wait for a key at the end of a run: only in a console window of the program's own
// (one process attached to the console) with standard output on that console.  Under
// Wine (CI), the test runner's standard output is a pipe: the wait must not happen.
#include <gtest/gtest.h>

#include "console_pause.h"

namespace {

TEST(ConsolePause, WaitsOnlyInAConsoleOfItsOwnWithOutputOnIt) {
  struct Row {
    unsigned long processes;  // attached to the console; 0 when the count cannot be had
    bool outputIsConsole;
    bool waits;
  };
  const Row rows[] = {
      {1, true, true},    // started from Explorer: the window closes when the run ends
      {2, true, false},   // started from a shell in its console
      {3, true, false},   // a shell and a batch file's interpreter
      {1, false, false},  // output redirected into a file or a pipe
      {2, false, false},
      {0, true, false},   // no console at all
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ShouldWaitForKey(row.processes, row.outputIsConsole), row.waits)
        << row.processes << " processes, output " << (row.outputIsConsole ? "on the console" : "elsewhere");
  }
}

#ifdef _WIN32
TEST(ConsolePause, RedirectedOutputNeverWaits) { EXPECT_FALSE(PauseIfOwnConsole(0)); }
#endif

}  // namespace
