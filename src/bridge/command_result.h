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

// The outcome of one run of the command tool.
struct CommandResult {
  // The tool's exit code; -1 when it could not be run or ran past its limit.
  int code = -1;
  // Standard output, decoded from UTF-8 (invalid bytes become U+FFFD) with
  // line feeds only; empty when code is -1. For a script the outputs of its
  // commands in order, joined.
  std::string stdout_text;
  // Standard error, treated alike; when code is -1 the failure's description,
  // "Timeout" for a time-out.
  std::string stderr_text;
  // The commands that ran, in order, each with its own output (stdout_text is
  // these texts joined); a command cut short by the end of the run is the
  // last, with the run's code.
  std::vector<CommandOutput> commands = {};
};
