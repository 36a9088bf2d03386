// Whether the program waits for a key after its usage text, so that the
// window of a program started by a double click stays open to be read.
#pragma once

namespace orbiloge {

// What the program can tell of its console (gathered by the Windows
// environment).
struct ConsoleFacts {
  // Standard input is a console, not a file, a pipe or nothing.
  bool hasConsole = false;
  // The console's window is shown, on a desktop that someone sees.
  bool windowVisible = false;
  // The processes attached to the console, this one included
  // (GetConsoleProcessList).
  unsigned processCount = 0;
};

// Whether to wait for a key: only in a visible console that the program has
// to itself, as a double click gives it. A scheduled task's hidden console
// has nobody to press a key, and a task that waits stays "running" for good,
// keeping every later start away; a console shared with cmd, or with the
// program that started this one, stays open without it.
bool waitsForKey(const ConsoleFacts& console);

}  // namespace orbiloge
