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
// The stand-in works as the real tool in its programming mode: it signs in,
// then answers one command line at a time, each followed by its frame
// "[PROMPT:<code>:<prompt>]". Rules are tried for each command line in the
// order they were added; the first whose conditions all hold answers it, its
// exit code becoming the command's code. A rule answers code 0 with no output
// until told otherwise. A command that no rule matches fails with code 1 and
// no output, except a "Hub" line, which selects (or, bare, unselects) the hub
// silently with code 0, so that a rule may hold the whole script's output.
// Outputs are bytes, written exactly (CR LF, lone CR and invalid UTF-8 too).
//
// A run (one process) may serve many scripts when the runner holds its
// session: its input is every line it was given. A run reads the rules anew
// for every command line, so rules may be added between requests. Not
// thread-safe: set rules and read runs from the test's thread
// while no run is under way; the runs themselves may be concurrent.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

// The command lines of `scripts`, in order (as ToolScenario::commands gives
// them), for comparing what was sent whether or not sessions are held.
std::vector<std::string> commands_of(const std::vector<std::string>& scripts);

// What one run of the tool received.
struct ToolRun {
  // Every argument, the tool's own path first: {path, "HOST:PORT",
  // "/SERVER", "/PASSWORD:x", "/PROGRAMMING"}.
  std::vector<std::string> args;
  // Its standard input so far, line by line as read (each with its line feed).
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
  // The command lines it was given, in order, without empty lines and
  // without the bare "Hub" with which a held session drops an earlier
  // script's hub.
  std::vector<std::string> commands() const;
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
  // Writes `more` after the answer's output once `pause` has passed, so that
  // the runner sees the first part alone first.
  ToolRule& then_after(std::chrono::milliseconds pause, std::string_view more);
  // Writes `content` as file `name` in the run's working directory before
  // answering, as the tool does for a command that saves a file.
  ToolRule& writes(std::string_view name, std::string_view content);
  // The same for a large file: `piece` written `times` over.
  ToolRule& writes_repeated(std::string_view name, std::string_view piece, int times);
  // Holds each command it answers, before anything else of the rule, until
  // the scenario's release() (or for a minute at most); the scenario's
  // wait_until_held counts the commands held meanwhile.
  ToolRule& wait_for_release();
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
  // Kills the runs still going (held sessions), and removes the tool, its
  // rules and its records.
  ~ToolScenario();
  ToolScenario(const ToolScenario&) = delete;
  ToolScenario& operator=(const ToolScenario&) = delete;

  // Adds a rule for runs whose standard input contains `script_part`.
  ToolRule on(std::string_view script_part);
  // Adds a rule for command lines that are `line`, or begin with it and a
  // space ("UserGet" answers "UserGet alice", not "UserGetAll").
  ToolRule on_command(std::string_view line);
  // Adds a rule for every run (that no earlier rule answered).
  ToolRule on_any();

  // Lets only `passwords` sign in; any other ends the run with code 12, as
  // the real tool does for a refused password.
  void accept_only(const std::vector<std::string>& passwords);
  // Ends every run at its start, before it signs in, with `out` and
  // `exit_code`, as the real tool does when it cannot reach the server.
  void fail_at_start(int exit_code, std::string_view out);
  // Replaces the start-up text (the real tool's English banner by default).
  void set_banner(std::string_view banner);

  // Kills the runs still going (held sessions) and replaces the tool with a
  // regular file that cannot be started, so that a run fails to start ((-1,
  // "", kUnstartableToolError)).
  void make_unstartable();

  // True once `count` commands of wait_for_release rules are held at the same
  // time; false when that has not happened within `limit`. May be called
  // while runs are under way.
  bool wait_until_held(std::size_t count, std::chrono::milliseconds limit) const;
  // Lets every held command (and every later one) go on.
  void release();

  // The runs so far, in the order they started.
  std::vector<ToolRun> runs() const;
  // The standard input of each run, in order.
  std::vector<std::string> scripts() const;
  // The commands of every run, run after run (ToolRun::commands()): the same
  // whether or not the runner holds sessions, as long as requests come one
  // after the other.
  std::vector<std::string> commands() const;
  // Forgets the runs recorded so far; a held run's later lines are recorded
  // as a new run.
  void clear_runs();

  // The installed tool, as find_vpncmd() gives it.
  const std::filesystem::path& path() const { return tool_; }

 private:
  friend class ToolRule;
  ToolRule add_rule(nlohmann::json rule);
  // Kills every recorded run that still goes.
  void end_runs() const;
  void write_rules() const;

  std::filesystem::path dir_;
  std::filesystem::path tool_;
  nlohmann::json rules_ = nlohmann::json::array();
  nlohmann::json settings_ = nlohmann::json::object();
  // The runs that clear_runs forgot, some of which may still be held.
  std::vector<pid_t> cleared_pids_;
};
