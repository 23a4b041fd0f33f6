#pragma once

// The stand-in command tool, installed as BASE_DIR/vpncmd, where the runner
// looks first. The test tells it how to answer and reads back what each run
// received:
//
//   ToolScenario tool(base_dir());
//   tool.on("HubList").answer(0, "Hub Name|DEFAULT\n");
//   tool.on("Online").password("secret").succeed();
//   tool.on("HubDelete").answer(1, "", "Error occurred. (Error code: 29)\n");
//   tool.on("Offline").hang();        // never ends: the runner's time-out
//   ... make the request ...
//   EXPECT_EQ(std::vector<std::string>{"Hub DEFAULT\nOnline\n"}, tool.scripts());
//   EXPECT_EQ("secret", tool.runs()[0].password());
//
// Rules are tried in the order they were added; the first whose conditions
// all hold answers. A rule answers exit code 0 with no output until told
// otherwise. A run that no rule matches ends with exit code 1 and no output.
// Outputs are bytes, written exactly (CR LF, lone CR and invalid UTF-8 too).
//
// Each run starts a new process that reads the rules anew, so rules may be
// added between requests. Not thread-safe: set rules and read runs from the
// test's thread while no run is under way; the runs themselves may be
// concurrent.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// What one run of the tool received.
struct ToolRun {
  // Every argument, the tool's own path first: {path, "HOST:PORT",
  // "/SERVER", "/PASSWORD:x"}.
  std::vector<std::string> args;
  // Its standard input, exactly as written (the script and final line feed).
  std::string input;
  pid_t pid = 0;
  // The process a hang() rule started, or 0.
  pid_t grandchild_pid = 0;
  // The working directory it started in, and the regular files found there
  // (name to content) when it was a private one ("tarnwick-*").
  std::string cwd;
  std::map<std::string, std::string> cwd_files;

  // The text after "/PASSWORD:" in the fourth argument; empty when the
  // arguments break the contract.
  std::string password() const;
  // True once the run's process and its grandchild are no longer running.
  bool ended() const;
};

// True once `pid` names no running process: gone, or a zombie left for
// whoever adopted it. Waits up to two seconds, since a kill takes effect
// asynchronously for processes that the caller does not reap.
bool process_gone(pid_t pid);

class ToolScenario;

// One rule of a ToolScenario, changed in place by each call. A handle: it
// stays valid while its scenario lives.
class ToolRule {
 public:
  // Matches only runs whose password (the text after "/PASSWORD:") is exactly
  // `password`, the empty text included.
  ToolRule& password(std::string_view password);
  // Ends the run with `exit_code` after writing `out` to standard output and
  // `err` to standard error.
  ToolRule& answer(int exit_code, std::string_view out = "", std::string_view err = "");
  // answer(0, out + the success marker line, as the tool prints it).
  ToolRule& succeed(std::string_view out = "");
  // Waits before answering.
  ToolRule& delay(std::chrono::milliseconds delay);
  // Writes `content` as file `name` in the run's working directory before
  // answering, as the tool does for a command that saves a file.
  ToolRule& writes(std::string_view name, std::string_view content);
  // Starts a grandchild that holds the outputs open, writes the answer's
  // outputs and then never ends, as the grandchild does not either. The
  // runner's time-out must kill both.
  ToolRule& hang();

 private:
  friend class ToolScenario;
  ToolRule(ToolScenario* scenario, std::size_t index) : scenario_(scenario), index_(index) {}
  nlohmann::json& rule();

  ToolScenario* scenario_;
  std::size_t index_;
};

class ToolScenario {
 public:
  // Installs the stand-in as `base_dir`/vpncmd (a symbolic link), with no
  // rules and no runs recorded; replaces what a previous scenario left there.
  // Throws std::filesystem::filesystem_error when it cannot.
  explicit ToolScenario(const std::filesystem::path& base_dir);
  // Removes the tool, its rules and its records.
  ~ToolScenario();
  ToolScenario(const ToolScenario&) = delete;
  ToolScenario& operator=(const ToolScenario&) = delete;

  // Adds a rule for runs whose standard input contains `script_part`.
  ToolRule on(std::string_view script_part);
  // Adds a rule for every run (that no earlier rule answered).
  ToolRule on_any();

  // Replaces the tool with a regular file that cannot be started, so that a
  // run fails to start ((-1, "", kUnstartableToolError)).
  void make_unstartable();

  // The runs so far, in the order they started.
  std::vector<ToolRun> runs() const;
  // The standard input of each run, in order.
  std::vector<std::string> scripts() const;
  // Forgets the runs recorded so far.
  void clear_runs();

  // The installed tool, as find_vpncmd() gives it.
  const std::filesystem::path& path() const { return tool_; }

 private:
  friend class ToolRule;
  ToolRule add_rule(nlohmann::json rule);
  void write_rules() const;

  std::filesystem::path dir_;
  std::filesystem::path tool_;
  nlohmann::json rules_ = nlohmann::json::array();
};
