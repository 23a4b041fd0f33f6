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

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/tool_banner.h"
#include "stand_in_platform.h"
#include "tool_files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kPasswordSwitch = "/PASSWORD:";

std::string utf8_text(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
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
      if (!create_new_file(runs_ / name, "{}")) continue;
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

// Waits until the test releases the held commands, announcing this one
// meanwhile; gives up after a minute, so that a test that never releases
// cannot leave it behind for good.
void wait_for_release(const fs::path& dir) {
  const fs::path held = dir / kToolHeldDir / std::to_string(own_process_id());
  fs::create_directories(held.parent_path());
  create_new_file(held, "");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!fs::exists(dir / kToolReleasedFile) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  fs::remove(held);
}

std::string frame(int code, const std::string& hub) {
  return "[PROMPT:" + std::to_string(code) + ":VPN Server" + (hub.empty() ? "" : "/" + hub) +
         ">]\r\n";
}

int run(int argc, char** raw_argv) {
  const std::vector<std::string> argv = tool_arguments(argc, raw_argv);
  argc = static_cast<int>(argv.size());
  if (argc == 2 && argv[1] == "--hold-outputs") hang();
  const std::string self = argv.at(0);
  if (!started_by_path(self)) {
    std::cerr << "stand-in vpncmd: start me by a path, not through PATH\n";
    return 2;
  }
  const fs::path dir = fs::path(std::u8string(self.begin(), self.end())).parent_path();
  const bool contract_kept = argc == 5 && std::string_view(argv[2]) == "/SERVER" &&
                             std::string_view(argv[3]).starts_with(kPasswordSwitch) &&
                             std::string_view(argv[4]) == "/PROGRAMMING";
  std::optional<std::string> password;
  if (contract_kept) password = argv[3].substr(kPasswordSwitch.size());

  const json scenario = load_scenario(dir);

  const fs::path cwd = fs::current_path();
  json cwd_files = json::object();
  // Only a private working directory the panel made for the run is of
  // interest (the base directory holds the tool's own files, a test's
  // directory may hold anything).
  if (cwd != fs::canonical(dir) && cwd.filename().string().starts_with("tarnwick-")) {
    for (const fs::directory_entry& entry : fs::directory_iterator(cwd)) {
      if (entry.is_symlink() || !entry.is_regular_file() || entry.file_size() > (1 << 20)) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      cwd_files[entry.path().filename().string()] = bytes_to_json(
          std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    }
  }
  json record = {{"args", json::array()},
                 {"input", json::array()},
                 {"pid", own_process_id()},
                 {"grandchild_pid", 0},
                 {"cwd", bytes_to_json(utf8_text(cwd))},
                 {"cwd_files", cwd_files}};
  for (int i = 0; i < argc; ++i) record["args"].push_back(bytes_to_json(argv[i]));
  RunRecord recorder(dir);
  recorder.write(record);

  if (!contract_kept) {
    std::cerr << "stand-in vpncmd: expected arguments HOST:PORT /SERVER /PASSWORD:x /PROGRAMMING\n";
    return 2;
  }
  const std::string banner =
      scenario.contains("banner") ? json_to_bytes(scenario["banner"]) : kToolBanner;
  if (scenario.contains("start_failure")) {
    // It cannot sign in at all (no server there, say): its text, then its end.
    const json& failure = scenario["start_failure"];
    write_out(json_to_bytes(failure.value("stdout", json())));
    return failure.value("exit_code", 1);
  }
  if (scenario.contains("passwords")) {
    bool accepted = false;
    for (const json& known : scenario["passwords"]) accepted |= json_to_bytes(known) == *password;
    if (!accepted) {
      write_out(banner.substr(0, banner.find("\n\n") + 2) +
                "Error occurred. (Error code: 12)\nAccess has been denied.\n");
      return 12;
    }
  }
  write_out(banner);

  std::string hub;
  int code = 0;
  std::string input;
  write_out(frame(code, hub));
  for (std::string command; std::getline(std::cin, command);) {
    if (!recorder.still_recorded()) {
      recorder.claim();
      input.clear();
    }
    input += command + "\n";
    record["input"] = bytes_to_json(input);
    recorder.write(record);
    if (command.empty()) {
      write_out(frame(code, hub));
      continue;
    }
    write_out(command + "\n");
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
      write_out(frame(code, hub));
      continue;
    }
    if (rule->value("wait_for_release", false)) wait_for_release(dir);
    if (rule->value("spawn_grandchild_and_hang", false)) {
      // Holds the inherited output pipes open, as a stuck helper would.
      record["grandchild_pid"] = start_hanging_grandchild(self);
      recorder.write(record);
      write_out(json_to_bytes(rule->value("stdout", json())));
      hang();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(rule->value("delay_ms", 0)));
    if (rule->contains("write_files")) {
      for (const auto& [name, bytes] : (*rule)["write_files"].items()) {
        std::ofstream file(fs::path(std::u8string(name.begin(), name.end())),
                           std::ios::binary | std::ios::trunc);
        file << json_to_bytes(bytes);
      }
    }
    if (rule->contains("write_files_repeated")) {
      for (const auto& [name, repeated] : (*rule)["write_files_repeated"].items()) {
        std::ofstream file(fs::path(std::u8string(name.begin(), name.end())),
                           std::ios::binary | std::ios::trunc);
        const std::string piece = json_to_bytes(repeated.at("piece"));
        for (int i = repeated.at("times").get<int>(); i > 0; --i) file << piece;
      }
    }
    std::string out = json_to_bytes(rule->value("stdout", json()));
    write_out(out);
    if (rule->contains("stdout_after_pause")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(rule->value("pause_ms", 0)));
      out = json_to_bytes((*rule)["stdout_after_pause"]);
      write_out(out);
    }
    // The real tool ends every line it prints; the frame stands on its own.
    if (!out.empty() && !out.ends_with('\n')) write_out("\n");
    write_err(json_to_bytes(rule->value("stderr", json())));
    code = rule->value("exit_code", 0);
    if (selects && code == 0) hub = *selects;
    write_out(frame(code, hub));
  }
  write_out("\n");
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
