#pragma once

// Builds what the real tool prints for a script: each command's echoed
// prompt line, then its output, as the readers of the user, session, group
// and SecureNAT pages divide it.
//
//   transcript("H1", {{"UserGet alice", kUserGet}, {"SessionList", kSessions}})

#include <time.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/platform.h"

inline constexpr const char* kDoneLine = "The command completed successfully.\n\n";

// One command and its output; the success line is added when `ok`.
struct Step {
  std::string command;
  std::string output;
  bool ok = true;
};

inline std::string transcript(const std::string& hub, const std::vector<Step>& steps) {
  std::string text = "vpncmd command - SoftEther VPN Command Line Management Utility\n\n";
  text += "VPN Server>Hub " + hub + "\nHub command - Select Virtual Hub to Manage\n";
  text += "The Virtual Hub \"" + hub + "\" has been selected.\n" + kDoneLine;
  for (const Step& step : steps) {
    text += "VPN Server/" + hub + ">" + step.command + "\n" + step.output;
    if (step.ok) text += kDoneLine;
  }
  return text + "VPN Server/" + hub + ">\n";
}

// The tests read and write times in UTC.
inline void use_utc() {
  set_environment("TZ", "UTC");
  tzset();
}
