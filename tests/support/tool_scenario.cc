#include "support/tool_scenario.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>

#include "stand_in/tool_files.h"
#include "support/platform.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

bool process_gone(pid_t pid) { return process_has_ended(pid); }

std::vector<std::string> commands_of(const std::vector<std::string>& scripts) {
  std::vector<std::string> all;
  for (const std::string& script : scripts) {
    ToolRun run;
    run.input = script.ends_with('\n') ? script : script + "\n";
    for (std::string& command : run.commands()) all.push_back(std::move(command));
  }
  return all;
}

bool ToolRun::ended() const {
  return process_gone(pid) && (grandchild_pid == 0 || process_gone(grandchild_pid));
}

std::string ToolRun::password() const {
  constexpr std::string_view kSwitch = "/PASSWORD:";
  if (args.size() != 5 || !args[3].starts_with(kSwitch)) return "";
  return args[3].substr(kSwitch.size());
}

std::vector<std::string> ToolRun::commands() const {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = input.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = input.substr(start, end - start);
    if (!line.empty() && line != "Hub") lines.push_back(std::move(line));
  }
  return lines;
}

json& ToolRule::rule() { return scenario_->rules_[index_]; }

ToolRule& ToolRule::password(std::string_view password) {
  rule()["password"] = bytes_to_json(password);
  scenario_->write_rules();
  return *this;
}

ToolRule& ToolRule::answer(int exit_code, std::string_view out, std::string_view err) {
  rule()["exit_code"] = exit_code;
  rule()["stdout"] = bytes_to_json(out);
  rule()["stderr"] = bytes_to_json(err);
  scenario_->write_rules();
  return *this;
}

ToolRule& ToolRule::succeed(std::string_view out) {
  return answer(0, std::string(out) + "The command completed successfully.\n\n");
}

ToolRule& ToolRule::delay(std::chrono::milliseconds delay) {
  rule()["delay_ms"] = delay.count();
  scenario_->write_rules();
  return *this;
}

ToolRule& ToolRule::writes(std::string_view name, std::string_view content) {
  rule()["write_files"][std::string(name)] = bytes_to_json(content);
  scenario_->write_rules();
  return *this;
}

ToolRule& ToolRule::writes_repeated(std::string_view name, std::string_view piece, int times) {
  rule()["write_files_repeated"][std::string(name)] = {{"piece", bytes_to_json(piece)},
                                                       {"times", times}};
  scenario_->write_rules();
  return *this;
}

ToolRule& ToolRule::then_after(std::chrono::milliseconds pause, std::string_view more) {
  rule()["pause_ms"] = pause.count();
  rule()["stdout_after_pause"] = bytes_to_json(more);
  scenario_->write_rules();
  return *this;
}

ToolRule& ToolRule::wait_for_release() {
  rule()["wait_for_release"] = true;
  scenario_->write_rules();
  return *this;
}

ToolRule& ToolRule::hang() {
  rule()["spawn_grandchild_and_hang"] = true;
  scenario_->write_rules();
  return *this;
}

ToolScenario::ToolScenario(const fs::path& base_dir)
    : dir_(base_dir), tool_(base_dir / kInstalledToolName) {
  // Held sessions of an earlier scenario in the same place end first: they
  // must not answer by these rules, and on Windows a running program cannot
  // be replaced.
  if (fs::exists(dir_ / kToolRunsDir)) end_runs();
  remove_program(tool_);
  fs::remove_all(dir_ / kToolRunsDir);
  fs::remove_all(dir_ / kToolHeldDir);
  fs::remove(dir_ / kToolReleasedFile);
  install_program(STAND_IN_VPNCMD, tool_);
  write_rules();
}

ToolScenario::~ToolScenario() {
  // A held session must not answer by a later scenario's rules.
  try {
    end_runs();
  } catch (const std::exception&) {
    // The records are gone already: nothing is left to end.
  }
  std::error_code ignored;
  try {
    remove_program(tool_);
  } catch (const fs::filesystem_error&) {
    // Left for the directory's removal.
  }
  fs::remove(dir_ / kToolScenarioFile, ignored);
  fs::remove_all(dir_ / kToolRunsDir, ignored);
  fs::remove_all(dir_ / kToolHeldDir, ignored);
  fs::remove(dir_ / kToolReleasedFile, ignored);
}

ToolRule ToolScenario::on(std::string_view script_part) {
  return add_rule({{"script_contains", bytes_to_json(script_part)}});
}

ToolRule ToolScenario::on_command(std::string_view line) {
  return add_rule({{"command_is", bytes_to_json(line)}});
}

ToolRule ToolScenario::on_any() { return add_rule(json::object()); }

ToolRule ToolScenario::add_rule(json rule) {
  rules_.push_back(std::move(rule));
  write_rules();
  return ToolRule(this, rules_.size() - 1);
}

// Written whole and renamed into place, so a run never reads half the rules.
void ToolScenario::write_rules() const {
  const fs::path file = dir_ / kToolScenarioFile;
  const fs::path draft = dir_ / (std::string(kToolScenarioFile) + ".draft");
  {
    std::ofstream out(draft, std::ios::binary | std::ios::trunc);
    json scenario = settings_;
    scenario["rules"] = rules_;
    out << scenario.dump(1);
    if (!out.flush()) throw std::runtime_error("cannot write " + draft.string());
  }
  fs::rename(draft, file);
}

void ToolScenario::accept_only(const std::vector<std::string>& passwords) {
  json known = json::array();
  for (const std::string& password : passwords) known.push_back(bytes_to_json(password));
  settings_["passwords"] = std::move(known);
  write_rules();
}

void ToolScenario::fail_at_start(int exit_code, std::string_view out) {
  settings_["start_failure"] = {{"exit_code", exit_code}, {"stdout", bytes_to_json(out)}};
  write_rules();
}

void ToolScenario::set_banner(std::string_view banner) {
  settings_["banner"] = bytes_to_json(banner);
  write_rules();
}

void ToolScenario::end_runs() const {
  std::vector<pid_t> pids = cleared_pids_;
  for (const ToolRun& run : runs()) pids.push_back(run.pid);
  for (pid_t pid : pids) end_process(pid);
}

void ToolScenario::make_unstartable() {
  // Held sessions end too, as if killed, so that the next run starts anew.
  end_runs();
  remove_program(tool_);
  std::ofstream(tool_) << "not a program\n";
  fs::permissions(tool_, fs::perms::owner_read | fs::perms::owner_write);
}

bool ToolScenario::wait_until_held(std::size_t count, std::chrono::milliseconds limit) const {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::error_code none_yet;
    std::size_t held = 0;
    for (fs::directory_iterator it(dir_ / kToolHeldDir, none_yet), end; !none_yet && it != end;
         it.increment(none_yet))
      ++held;
    if (held >= count) return true;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ToolScenario::release() { std::ofstream(dir_ / kToolReleasedFile).flush(); }

std::vector<ToolRun> ToolScenario::runs() const {
  std::vector<fs::path> files;
  std::error_code none_yet;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_ / kToolRunsDir, none_yet)) {
    // A record being rewritten has a draft beside it.
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());

  std::vector<ToolRun> runs;
  for (const fs::path& file : files) {
    const json record = json::parse(read_file(file));
    ToolRun run;
    for (const json& arg : record.at("args")) run.args.push_back(json_to_bytes(arg));
    run.input = json_to_bytes(record.at("input"));
    if (record.contains("cwd")) run.cwd = json_to_bytes(record.at("cwd"));
    run.pid = record.at("pid").get<pid_t>();
    run.grandchild_pid = record.at("grandchild_pid").get<pid_t>();
    run.cwd = json_to_bytes(record.at("cwd"));
    for (const auto& [name, bytes] : record.at("cwd_files").items())
      run.cwd_files[name] = json_to_bytes(bytes);
    runs.push_back(std::move(run));
  }
  return runs;
}

std::vector<std::string> ToolScenario::scripts() const {
  std::vector<std::string> inputs;
  for (ToolRun& run : runs()) inputs.push_back(std::move(run.input));
  return inputs;
}

std::vector<std::string> ToolScenario::commands() const {
  std::vector<std::string> all;
  for (const ToolRun& run : runs()) {
    for (std::string& command : run.commands()) all.push_back(std::move(command));
  }
  return all;
}

void ToolScenario::clear_runs() {
  for (const ToolRun& run : runs()) cleared_pids_.push_back(run.pid);
  fs::remove_all(dir_ / kToolRunsDir);
}
