// The wait for a key at the end of a run in a console window of the program's own
// (console_pause.h), on the Win32 console calls.
#include "console_pause.h"

#include <windows.h>

namespace {

constexpr char Prompt[] = "Press any key to close this window.";

// The run's exit status, for a break or a close of the window while the wait lasts.
UINT pausedStatus = 0;

// Called first of all console handlers while the wait lasts (handlers run newest
// first): the run has ended, so a break or a close ends the process at once.
BOOL WINAPI EndPause(DWORD) {
  ExitProcess(pausedStatus);
  return TRUE;
}

// Whether standard output is a console: a character device that takes console modes
// (the NUL device is a character device too, but no console).
bool OutputIsConsole() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return output != nullptr && output != INVALID_HANDLE_VALUE && GetConsoleMode(output, &mode) != 0;
}

// Waits for a key to go down on the console's input, whatever standard input is.
void WaitForKey(HANDLE input) {
  // Without processed input Ctrl-C arrives as a key like any other.
  DWORD mode = 0;
  const bool haveMode = GetConsoleMode(input, &mode) != 0;
  SetConsoleMode(input, 0);
  FlushConsoleInputBuffer(input);
  INPUT_RECORD record;
  DWORD got = 0;
  while (ReadConsoleInputW(input, &record, 1, &got) != 0) {
    if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
  }
  if (haveMode) SetConsoleMode(input, mode);
}

}  // namespace

bool PauseIfOwnConsole(unsigned status) {
  // Room for two process ids: enough to tell one attached process from more.
  DWORD processes[2];
  const DWORD count = GetConsoleProcessList(processes, 2);
  if (!ShouldWaitForKey(count, OutputIsConsole())) return false;
  const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  if (input == INVALID_HANDLE_VALUE) return false;
  pausedStatus = status;
  SetConsoleCtrlHandler(EndPause, TRUE);
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), Prompt, sizeof Prompt - 1, &put, nullptr);
  WaitForKey(input);
  CloseHandle(input);
  return true;
}
