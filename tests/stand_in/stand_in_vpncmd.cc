// A stand-in for the command tool: honours its contract (arguments
// "HOST:PORT /SERVER /PASSWORD:x", the script on standard input), records
// every run and answers from the rules a test wrote beside it. The files are
// described in tool_files.h; tests drive it through support/tool_scenario.h.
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

json load_rules(const fs::path& dir) {
  std::ifstream file(dir / kToolScenarioFile);
  if (!file) return json::array();
  return json::parse(file);
}

bool matches(const json& rule, std::string_view input, const std::optional<std::string>& password) {
  if (rule.contains("script_contains") &&
      input.find(json_to_bytes(rule["script_contains"])) == std::string_view::npos) {
    return false;
  }
  if (rule.contains("password") && password != json_to_bytes(rule["password"])) return false;
  return true;
}

// Takes the first free number, so that runs started at the same time never
// write into one file.
void record_run(const fs::path& dir, const json& run) {
  const fs::path runs = dir / kToolRunsDir;
  fs::create_directories(runs);
  for (int number = 1;; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "%06d.json", number);
    if (!create_new_file(runs / name, run.dump())) continue;
    return;
  }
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

  const std::string input = read_standard_input();
  const bool contract_kept = argc == 4 && std::string_view(argv[2]) == "/SERVER" &&
                             std::string_view(argv[3]).starts_with(kPasswordSwitch);
  std::optional<std::string> password;
  if (contract_kept) password = argv[3].substr(kPasswordSwitch.size());

  const json rules = load_rules(dir);
  const json* rule = nullptr;
  for (const json& candidate : rules) {
    if (matches(candidate, input, password)) {
      rule = &candidate;
      break;
    }
  }

  const bool hangs = rule && rule->value("spawn_grandchild_and_hang", false);
  // Holds the inherited output pipes open, as a stuck helper would.
  const long grandchild = hangs ? start_hanging_grandchild(self) : 0;

  json args = json::array();
  for (int i = 0; i < argc; ++i) args.push_back(bytes_to_json(argv[i]));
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
  record_run(dir, {{"args", args},
                   {"input", bytes_to_json(input)},
                   {"pid", own_process_id()},
                   {"grandchild_pid", grandchild},
                   {"cwd", bytes_to_json(utf8_text(cwd))},
                   {"cwd_files", cwd_files}});

  if (!contract_kept) {
    std::cerr << "stand-in vpncmd: expected arguments HOST:PORT /SERVER /PASSWORD:x\n";
    return 2;
  }
  if (!rule) return 1;

  std::this_thread::sleep_for(std::chrono::milliseconds(rule->value("delay_ms", 0)));
  if (rule->contains("write_files")) {
    for (const auto& [name, bytes] : (*rule)["write_files"].items()) {
      std::ofstream file(fs::path(std::u8string(name.begin(), name.end())),
                         std::ios::binary | std::ios::trunc);
      file << json_to_bytes(bytes);
    }
  }
  write_out(json_to_bytes(rule->value("stdout", json())));
  write_err(json_to_bytes(rule->value("stderr", json())));
  if (hangs) hang();
  return rule->value("exit_code", 0);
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
