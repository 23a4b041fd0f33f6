#pragma once

// Windows only: how the runner's children start, for one-off runs
// (bridge/process) and held sessions (bridge/held_process) alike.

#include <windows.h>

#include <string>
#include <vector>

#include "core/win32.h"

// A started child and our ends of its standard handles.
struct StartedChild {
  Handle process;
  DWORD id = 0;
  // Holds the child and everything it starts: terminating or closing the job
  // kills the whole tree.
  Handle job;
  Handle input;   // writes to the child's standard input
  Handle output;  // reads its standard output; not open when not captured
  Handle errors;  // reads its standard error; likewise
};

// How our ends of the child's pipes are used: with blocking calls from
// threads of their own, or with overlapped calls (they are then ends of named
// pipes, since anonymous pipes know no overlapped I/O).
enum class PipeEnds { kBlocking, kOverlapped };

// Starts argv in a job object of its own, with CREATE_NO_WINDOW, the three
// standard handles as its only inherited handles (its outputs go to NUL
// unless `capture` is set) and a command line that the SoftEther tool's own
// tokenizer splits back into argv. argv[0] is searched as the system does
// when `search_path` is set and it holds no directory part; `working_dir`,
// when not empty, is its current directory. Gives 0 with `child` filled in,
// or the Win32 error code (ERROR_INVALID_PARAMETER for an empty argv or an
// argument holding NUL). May throw std::bad_alloc.
DWORD start_child(const std::vector<std::string>& argv, bool search_path,
                  const std::string& working_dir, bool capture, PipeEnds ends, StartedChild& child);
