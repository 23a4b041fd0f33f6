#pragma once

#include <string>

// The outcome of one run of the command tool.
struct CommandResult {
  // The tool's exit code; -1 when it could not be run or ran past its limit.
  int code = -1;
  // Standard output, decoded from UTF-8 (invalid bytes become U+FFFD) with
  // line feeds only; empty when code is -1.
  std::string stdout_text;
  // Standard error, treated alike; when code is -1 the failure's description,
  // "Timeout" for a time-out.
  std::string stderr_text;
};
