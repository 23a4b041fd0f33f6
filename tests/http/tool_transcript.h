#pragma once

// Answers the commands of a script one by one as the real tool prints them,
// for the tests of the user, session, group and SecureNAT pages:
//
//   answer_steps(tool_, "H1", {{"UserGet alice", kUserGet}, {"SessionList", kSessions}});

#include <time.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/platform.h"
#include "support/tool_scenario.h"

inline constexpr const char* kDoneLine = "The command completed successfully.\n\n";

// One command (its line, or the line's start before a space) and its output;
// the success line is added when `ok`.
struct Step {
  std::string command;
  std::string output;
  bool ok = true;
};

// Adds the rules that answer "Hub {hub}" with its selection and each step's
// command with its output: code 0 with the success line when it is ok, else
// the error code the output names (1 when it names none).
inline void answer_steps(ToolScenario& tool, const std::string& hub,
                         const std::vector<Step>& steps) {
  tool.on_command("Hub " + hub)
      .answer(0, "The Virtual Hub \"" + hub + "\" has been selected.\n" + kDoneLine);
  for (const Step& step : steps) {
    if (step.ok) {
      tool.on_command(step.command).answer(0, step.output + kDoneLine);
      continue;
    }
    int code = 1;
    const std::string lead = "(Error code: ";
    if (const std::size_t at = step.output.find(lead); at != std::string::npos)
      code = std::atoi(step.output.c_str() + at + lead.size());
    tool.on_command(step.command).answer(code, step.output);
  }
}

// The tests read and write times in UTC.
inline void use_utc() {
  set_environment("TZ", "UTC");
  tzset();
}
