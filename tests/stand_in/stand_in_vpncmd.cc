// A stand-in for the command tool in its programming mode: honours its
// contract (arguments "HOST:PORT /SERVER /PASSWORD:x /PROGRAMMING"), signs in
// or refuses (code 12) as the test decided, then reads one command line at a
// time and answers each from the rules a test wrote beside it (read anew for
// each line), printing the
// echoed line, the answer and the frame "[PROMPT:<code>:<prompt>]" CR LF, as
// the real tool does. "Hub X" changes the prompt. Every run is recorded, the
// record rewritten after each line it reads. The files are described in
// tool_files.h; tests drive it through support/tool_scenario.h.
//
// It must be started by a path (as the runner does with an installed tool),
// since its directory is where it finds the rules and leaves the records.

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/tool_banner.h"
#include "tool_files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kPasswordSwitch = "/PASSWORD:";

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

[[noreturn]] void hang() {
  for (;;) pause();
}

json load_scenario(const fs::path& dir) {
  std::ifstream file(dir / kToolScenarioFile);
  if (!file) return json::object();
  return json::parse(file);
}

bool matches(const json& rule, std::string_view command,
             const std::optional<std::string>& password) {
  if (rule.contains("script_contains") &&
      command.find(json_to_bytes(rule["script_contains"])) == std::string_view::npos) {
    return false;
  }
  if (rule.contains("command_is")) {
    const std::string line = json_to_bytes(rule["command_is"]);
    if (command != line && !command.starts_with(line + " ")) return false;
  }
  if (rule.contains("password") && password != json_to_bytes(rule["password"])) return false;
  return true;
}

// The record of one run: takes the first free number, so that runs started
// at the same time never write into one file, and rewrites it whole (a new
// file renamed over it) so that a reader never sees half of one.
class RunRecord {
 public:
  explicit RunRecord(const fs::path& dir) : runs_(dir / kToolRunsDir) { claim(); }

  // False when the test has cleared the records since the last write: the
  // run then goes on under a new number, recording from then on.
  bool still_recorded() const { return fs::exists(file_); }
  void claim() {
    fs::create_directories(runs_);
    for (int number = 1;; ++number) {
      char name[32];
      std::snprintf(name, sizeof name, "%06d.json", number);
      const int fd = open((runs_ / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd < 0)
        throw fs::filesystem_error("cannot record the run", runs_ / name,
                                   std::error_code(errno, std::generic_category()));
      write_all(fd, "{}");
      close(fd);
      file_ = runs_ / name;
      return;
    }
  }

  void write(const json& run) const {
    const fs::path draft = file_.string() + ".draft";
    {
      std::ofstream out(draft, std::ios::binary | std::ios::trunc);
      out << run.dump();
    }
    fs::rename(draft, file_);
  }

 private:
  fs::path runs_;
  fs::path file_;
};

// The hub a "Hub" line names: nullopt for another command, empty for the bare
// "Hub".
std::optional<std::string> hub_of(const std::string& command) {
  if (command == "Hub") return std::string();
  if (command.starts_with("Hub ")) return command.substr(4);
  return std::nullopt;
}

std::string frame(int code, const std::string& hub) {
  return "[PROMPT:" + std::to_string(code) + ":VPN Server" + (hub.empty() ? "" : "/" + hub) +
         ">]\r\n";
}

int run(int argc, char** argv) {
  const std::string self = argv[0];
  if (self.find('/') == std::string::npos) {
    std::cerr << "stand-in vpncmd: start me by a path, not through PATH\n";
    return 2;
  }
  const fs::path dir = fs::path(self).parent_path();
  const bool contract_kept = argc == 5 && std::string_view(argv[2]) == "/SERVER" &&
                             std::string_view(argv[3]).starts_with(kPasswordSwitch) &&
                             std::string_view(argv[4]) == "/PROGRAMMING";
  std::optional<std::string> password;
  if (contract_kept) password = std::string(argv[3] + kPasswordSwitch.size());

  const json scenario = load_scenario(dir);

  json record = {{"args", json::array()},
                 {"input", json::array()},
                 {"pid", getpid()},
                 {"grandchild_pid", 0},
                 {"cwd", bytes_to_json(std::filesystem::current_path().string())}};
  for (int i = 0; i < argc; ++i) record["args"].push_back(bytes_to_json(argv[i]));
  RunRecord recorder(dir);
  recorder.write(record);

  if (!contract_kept) {
    std::cerr << "stand-in vpncmd: expected arguments HOST:PORT /SERVER /PASSWORD:x /PROGRAMMING\n";
    return 2;
  }
  const std::string banner =
      scenario.contains("banner") ? json_to_bytes(scenario["banner"]) : kToolBanner;
  if (scenario.contains("passwords")) {
    bool accepted = false;
    for (const json& known : scenario["passwords"]) accepted |= json_to_bytes(known) == *password;
    if (!accepted) {
      write_all(STDOUT_FILENO, banner.substr(0, banner.find("\n\n") + 2) +
                                   "Error occurred. (Error code: 12)\nAccess has been denied.\n");
      return 12;
    }
  }
  write_all(STDOUT_FILENO, banner);

  std::string hub;
  int code = 0;
  std::string input;
  write_all(STDOUT_FILENO, frame(code, hub));
  for (std::string command; std::getline(std::cin, command);) {
    if (!recorder.still_recorded()) {
      recorder.claim();
      input.clear();
    }
    input += command + "\n";
    record["input"] = bytes_to_json(input);
    recorder.write(record);
    if (command.empty()) {
      write_all(STDOUT_FILENO, frame(code, hub));
      continue;
    }
    write_all(STDOUT_FILENO, command + "\n");
    // Read anew for each command, so that a held session follows rules a
    // test added after it started.
    const json rules = load_scenario(dir).value("rules", json::array());
    const json* rule = nullptr;
    for (const json& candidate : rules) {
      if (matches(candidate, command, password)) {
        rule = &candidate;
        break;
      }
    }
    const std::optional<std::string> selects = hub_of(command);
    if (!rule) {
      // A "Hub" line no rule answers selects silently, so that rules written
      // for a whole script's output keep their text; anything else fails.
      code = selects ? 0 : 1;
      if (selects) hub = *selects;
      write_all(STDOUT_FILENO, frame(code, hub));
      continue;
    }
    if (rule->value("spawn_grandchild_and_hang", false)) {
      // Holds the inherited output pipes open, as a stuck helper would.
      const pid_t grandchild = fork();
      if (grandchild == 0) hang();
      record["grandchild_pid"] = grandchild;
      recorder.write(record);
      write_all(STDOUT_FILENO, json_to_bytes(rule->value("stdout", json())));
      hang();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(rule->value("delay_ms", 0)));
    if (rule->contains("write_file_name")) {
      std::ofstream file(json_to_bytes((*rule)["write_file_name"]), std::ios::binary);
      file << json_to_bytes((*rule)["write_file_content"]);
    }
    std::string out = json_to_bytes(rule->value("stdout", json()));
    write_all(STDOUT_FILENO, out);
    if (rule->contains("stdout_after_pause")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(rule->value("pause_ms", 0)));
      out = json_to_bytes((*rule)["stdout_after_pause"]);
      write_all(STDOUT_FILENO, out);
    }
    // The real tool ends every line it prints; the frame stands on its own.
    if (!out.empty() && !out.ends_with('\n')) write_all(STDOUT_FILENO, "\n");
    write_all(STDERR_FILENO, json_to_bytes(rule->value("stderr", json())));
    code = rule->value("exit_code", 0);
    if (selects && code == 0) hub = *selects;
    write_all(STDOUT_FILENO, frame(code, hub));
  }
  write_all(STDOUT_FILENO, "\n");
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "stand-in vpncmd: " << e.what() << '\n';
    return 2;
  }
}
