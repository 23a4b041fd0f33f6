#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "bridge/command_result.h"
#include "core/api_error.h"

// What a run works on, so that a failure answer can name it.
enum class Target {
  kServer,
  kHub,
  kUser,
  kGroup,
  kSession,
  kCascade,
  kBridge,
  kListener,
  kLogFile,
  kDdns
};

struct Subject {
  Subject() = default;
  Subject(Target target, std::string hub = "", std::string name = "", std::string group = "")
      : target(target), hub(std::move(hub)), name(std::move(name)), group(std::move(group)) {}

  Target target = Target::kServer;
  // The hub the script works on; "" when none.
  std::string hub;
  // The user, group, session, cascade connection, bridge device, listener
  // port or log file; "" when none.
  std::string name;
  // The group a run on a user names (the group it is put in); "" when none.
  std::string group;
};

// How much of the tool's text a failure answer carries, at most (the end of
// it, where the error is).
inline constexpr std::size_t kToolOutputLength = 2000;

// The answer for a run that failed: a Russian sentence naming the subject as
// `detail`, with the status that fits how it failed and the tool's error code:
//   8 hub not found, 29/36 object, 53 listener, 65 group not found 404
//   57 hub, 59 cascade, 54 listener, 66 user, 67 group
//   already exists                                      409
//   61 the cascade connection is offline                 409
//   38/45 a value the server refused                    400
//   no connection to the VPN server: RunFailure::
//   kNoConnection, or 1-4 for any command but the one in
//   which the server connects out (DynamicDnsSetHostname:
//   no connection to DDNS); 9 authentication refused,
//   time-out                                            502
// Every route answers the lost VPN server alike, with kNoConnection.
//   anything else, a tool that cannot start             500
// The tool's text (standard error when it has any, else standard output
// after its banner; already free of secrets) goes to "tool_output", cut to
// its last kToolOutputLength characters. Pure.
ApiError tool_failure(const CommandResult& result, const Subject& subject);

// The tool's text of a failed run as tool_failure carries it. Pure.
std::string tool_output(const CommandResult& result);
