#pragma once

// The files through which a test and the stand-in command tool talk. Both lie
// in the directory of the installed tool (BASE_DIR):
//
//   tool-scenario.json   written by the test: {"rules": [rule...],
//                        "banner": bytes, "passwords": [bytes...],
//                        "start_failure": {"exit_code": int, "stdout":
//                        bytes}} (every member optional). "banner" replaces
//                        the real tool's start-up text; "passwords", when
//                        present, are the only ones that sign in (others end
//                        with code 12); "start_failure" ends every run at its
//                        start with that output and code.
//                        Rules are tried in order for each command line, the
//                        first that matches answering it:
//                        {"script_contains": bytes, "command_is": bytes
//                         (the line, or its start before a space),
//                         "password": bytes,
//                         "exit_code": int, "stdout": bytes, "stderr": bytes,
//                         "delay_ms": int, "stdout_after_pause": bytes,
//                         "pause_ms": int, "spawn_grandchild_and_hang": bool,
//                         "write_files": {name: bytes},
//                         "write_files_repeated": {name: {"piece": bytes,
//                          "times": int}},
//                         "wait_for_release": bool} (every member
//                        optional); write_files (and write_files_repeated,
//                        each its piece `times` over) are written into the
//                        run's working directory before it answers.
//                        A command of a "wait_for_release" rule announces
//                        itself as the file tool-held/<pid> and waits until
//                        the file tool-released exists (at most a minute),
//                        before anything else of its rule.
//   tool-runs/NNNNNN.json  written by the tool, one per run, numbered from
//                        000001 in the order the runs started, rewritten
//                        after each line it reads:
//                        {"args": [bytes...], "input": bytes, "pid": int,
//                         "grandchild_pid": int, "cwd": bytes,
//                         "cwd_files": {name: bytes}}: the working directory
//                        and the regular files in it when the run started (for a
//                        private "tarnwick-*" directory only).
//
// "bytes" is a JSON array of byte values, so that any bytes (line ends of
// every kind, invalid UTF-8) pass through exactly.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

inline constexpr std::string_view kToolScenarioFile = "tool-scenario.json";
inline constexpr std::string_view kToolRunsDir = "tool-runs";
inline constexpr std::string_view kToolHeldDir = "tool-held";
inline constexpr std::string_view kToolReleasedFile = "tool-released";

inline nlohmann::json bytes_to_json(std::string_view bytes) {
  nlohmann::json values = nlohmann::json::array();
  for (char byte : bytes) values.push_back(static_cast<unsigned char>(byte));
  return values;
}

// The bytes of a JSON array of byte values (null gives none); throws
// nlohmann::json::exception on anything else.
inline std::string json_to_bytes(const nlohmann::json& values) {
  std::string bytes;
  for (const nlohmann::json& value : values) bytes += static_cast<char>(value.get<unsigned char>());
  return bytes;
}
