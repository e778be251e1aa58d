// Keeping a console window open until its user has read it.  A console program started
// from Explorer gets a console window of its own, which closes the moment the program
// ends; started from a shell, it shares the shell's console, which stays.  The program
// can tell the two apart by the number of processes attached to its console.
#pragma once

// Whether the program waits for a key before it ends: only when its console is its own
// (the console has `consoleProcessCount` 1, the program alone) and standard output goes
// to that console.  Redirected output, or a console shared with a shell, never waits.
constexpr bool ShouldWaitForKey(unsigned long consoleProcessCount, bool outputIsConsole) {
  return consoleProcessCount == 1 && outputIsConsole;
}

#ifdef _WIN32
// At the very end of a run: when ShouldWaitForKey holds for this process, writes
// "Press any key to close this window." to the console and waits for a key press.
// Returns whether it waited.  A break or the window's close while it waits ends the
// process at once with `status`, the run's exit status.
bool PauseIfOwnConsole(unsigned status);
#endif
