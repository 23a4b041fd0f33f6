#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/command_result.h"
#include "bridge/held_process.h"

// One run of the command tool in its programming mode ("/PROGRAMMING"):
// signed in once, then given one command at a time. After every command the
// tool prints one frame line "[PROMPT:<code>:<prompt>]" (CR LF at its end)
// and waits for the next; a command's output is what it printed before that
// line, and its code is the frame's. The tool never asks a question in this
// mode: a refused password ends it at once with code 12, a missing parameter
// fails the command with code 38.
//
// A frame line is taken only as a whole line, CR LF included, at the very end
// of what was read with nothing more pending, and only with the prompt this
// session expects (it follows the selected hub), so text the server prints
// (a note, a hub's message) cannot end a command early: such text is never
// followed by CR, which the tool prints only after its prompt.
//
// Not thread-safe: one script at a time, by its owner.
class ToolSession {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the tool with "{tool} {SOFTETHER_HOST}:{SOFTETHER_PORT} /SERVER
  // /PASSWORD:{password} /PROGRAMMING" and waits by `deadline` for its first
  // frame. Gives the session, or nullptr and sets `failure` to the run's
  // result: the tool's exit code and output when it ended (kRefused, 12 for a
  // refused password; kNoConnection, 1 when the server cannot be reached),
  // -1 with kTimedOut and "Timeout" at the deadline, -1 with kNotStarted or
  // kUnusable and a reason when it could not be started or its banner does
  // not say "(English)" (every reader keys on the English texts). The tool
  // runs in `working_dir` when that is not empty.
  static std::unique_ptr<ToolSession> open(std::string_view password, Clock::time_point deadline,
                                           CommandResult& failure,
                                           const std::string& working_dir = {});

  ~ToolSession() = default;
  ToolSession(const ToolSession&) = delete;
  ToolSession& operator=(const ToolSession&) = delete;

  struct Outcome {
    // As a fresh run of the whole script would read: the outputs of the
    // commands run, in order (each in `commands` too), without their echoed
    // lines; the code of the last command run and how it failed. -1 with
    // kTimedOut and "Timeout" at the deadline.
    CommandResult result;
    // True when the script may be run again elsewhere: no line of it reached
    // the tool (it had ended or printed something nobody asked for), or the
    // connection failed (codes 1 to 4) at a command before which only hub
    // selections ran, so that nothing of it took effect.
    bool repeatable = false;
  };

  // Runs the non-empty lines of `script` one by one, stopping at the first
  // that fails (a failed "Hub X" keeps the earlier hub selected, so what
  // followed would act on the wrong one). A script that does not begin with
  // a "Hub" line first unselects the hub that an earlier script left
  // selected. Afterwards usable() tells whether the session may serve again:
  // not after a command failed for want of a connection, since the tool,
  // once it has lost its connection, fails every later command with code 3
  // even when the server is back.
  Outcome run(std::string_view script, Clock::time_point deadline);

  // True while the tool waits at a known frame with nothing unread.
  bool usable() const { return usable_ && process_; }

  // Ends the tool: closes its input and waits by `deadline` for it to exit,
  // then kills its process group. Gives its exit status, -1 when killed.
  int close(Clock::time_point deadline);

  const std::string& password() const { return password_; }
  Clock::time_point opened_at() const { return opened_at_; }
  Clock::time_point last_used() const { return last_used_; }
  pid_t pid() const { return process_ ? process_->pid() : -1; }

 private:
  ToolSession() = default;

  enum class Step { kFramed, kEnded, kTimeout, kUnexpected };
  // Reads until a frame with one of the expected prompts ends the output.
  Step read_frame(Clock::time_point deadline, const std::function<bool(std::string_view)>& accept,
                  std::string& output, std::string& errors, int& code, std::string& prompt);
  // Runs one command line, adding its output to `out` and `err` and setting
  // `code`, and `failure_` to how it failed; false when it failed. When the
  // session broke on the way, usable_ turns false and `code` is the tool's
  // exit status, or -1 with `failure_text_` saying why.
  bool run_command(std::string_view line, Clock::time_point deadline,
                   std::vector<CommandOutput>& out, std::string& err, int& code);
  // Records how the session broke; a time-out's text is "Timeout".
  void end_with(RunFailure failure, std::string text = "");

  std::unique_ptr<HeldProcess> process_;
  std::string password_;
  std::string prompt_;  // the prompt of the last frame, "VPN Server>" at first
  bool usable_ = false;
  bool written_ = false;                    // the last command line reached the tool
  RunFailure failure_ = RunFailure::kNone;  // of the last command line
  std::string failure_text_;
  Clock::time_point opened_at_;
  Clock::time_point last_used_;
};

// The prompt the tool shows with no hub selected.
inline constexpr std::string_view kServerPrompt = "VPN Server>";
