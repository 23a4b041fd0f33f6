#pragma once

#include <string>
#include <vector>

// What one command of a script printed.
struct CommandOutput {
  // The command's name: the first word of its line, e.g. "UserGet" (never its
  // values, which may hold a password).
  std::string name;
  // The whole command line as sent, its secrets redacted (redact_secrets);
  // for readers that tell commands apart by their arguments.
  std::string line;
  // What the tool printed for it, decoded as stdout_text is, without the
  // echo of its line; it holds the success marker when the command succeeded.
  std::string text;
  // The code the tool gave for it; 0 when it succeeded.
  int code = 0;
};

// How a run of the command tool went, as its callers tell failures apart.
enum class RunFailure {
  // Every command ran; `code` is 0.
  kNone,
  // The tool failed a command, or its sign-in, with its own code (`code`):
  // the failed command is the last of `commands`.
  kRefused,
  // The tool has no connection to the VPN server: it could not reach it
  // (it ended at sign-in with a code from 1 to 4), or a command found the
  // connection gone (code 3).
  kNoConnection,
  // The time limit passed and the tool was killed; `code` is -1.
  kTimedOut,
  // The tool ended (a crash, or killed) in the middle of a command, or broke
  // its framing and was ended: `code` is its exit status, -1 when it had to
  // be killed.
  kEnded,
  // The program is missing, may not be run or is no program; `code` is -1.
  kNotStarted,
  // The tool could not be used for another reason (stderr_text says why: a
  // password its argument list cannot carry, texts not in English, an answer
  // out of frame at sign-in, no memory); `code` is -1.
  kUnusable,
};

// The outcome of one run of the command tool.
struct CommandResult {
  // The tool's exit code (the last command's); -1 when it could not be run,
  // ran past its limit or was ended.
  int code = -1;
  // Standard output, decoded from UTF-8 (invalid bytes become U+FFFD) with
  // line feeds only; empty when code is -1. For a script the outputs of its
  // commands in order, joined.
  std::string stdout_text;
  // Standard error, treated alike; when code is -1 the failure's description
  // for the log and the answer's tool_output ("Timeout" for a time-out).
  std::string stderr_text;
  // The commands that ran, in order, each with its own output (stdout_text is
  // these texts joined); a command cut short by the end of the run is the
  // last, with the run's code.
  std::vector<CommandOutput> commands = {};
  // How it went; what a caller judges, never the texts above.
  RunFailure failure = RunFailure::kNone;
};
