#include "bridge/tool_session.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "bridge/command_runner.h"
#include "bridge/process.h"
#include "core/redact.h"
#include "core/settings.h"
#include "core/text.h"

namespace {

constexpr std::string_view kFrameStart = "[PROMPT:";
constexpr std::string_view kFrameEnd = "]\r\n";
// Printed in the tool's banner when its texts are English.
constexpr std::string_view kEnglishBanner = "(English)";

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The hub named by a "Hub" command line: nullopt for any other command, the
// empty text for the bare "Hub" that unselects.
std::optional<std::string_view> hub_command(std::string_view line) {
  const std::size_t space = line.find(' ');
  if (!ascii_equal_ignoring_case(line.substr(0, space), "Hub")) return std::nullopt;
  if (space == std::string_view::npos) return std::string_view();
  return trim(line.substr(space + 1));
}

// Where the frame line at the end of `raw` starts, with its code and prompt;
// npos when `raw` does not end in something shaped like one.
std::size_t frame_at_end(std::string_view raw, int& code, std::string_view& prompt) {
  if (!raw.ends_with(kFrameEnd)) return std::string_view::npos;
  const std::size_t body_end = raw.size() - kFrameEnd.size();
  const std::size_t previous_line_end = raw.rfind('\n', body_end == 0 ? 0 : body_end - 1);
  const std::size_t start =
      previous_line_end == std::string_view::npos || body_end == 0 ? 0 : previous_line_end + 1;
  std::string_view line = raw.substr(start, body_end - start);
  if (!line.starts_with(kFrameStart)) return std::string_view::npos;
  line.remove_prefix(kFrameStart.size());
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos || colon > 9) return std::string_view::npos;
  int value = 0;
  for (char c : line.substr(0, colon)) {
    if (c < '0' || c > '9') return std::string_view::npos;
    value = value * 10 + (c - '0');
  }
  code = value;
  prompt = line.substr(colon + 1);
  return start;
}

std::string decoded(const std::string& bytes) {
  return redact_secrets(normalize_line_ends(decode_utf8_lossy(bytes)));
}

CommandResult failed(RunFailure failure, std::string why) {
  return CommandResult{-1, "", std::move(why), {}, failure};
}

// The codes with which the tool says it has no connection to the server (or
// the server none to another): 1 connecting failed, 2 no VPN server there,
// 3 the connection was lost, 4 the protocol broke.
bool is_connection_code(int code) { return code >= 1 && code <= 4; }

// What a tool that ended at `code` before its first frame failed at.
RunFailure sign_in_failure(int code) {
  if (code == -1) return RunFailure::kTimedOut;
  if (is_connection_code(code)) return RunFailure::kNoConnection;
  return code == 0 ? RunFailure::kEnded : RunFailure::kRefused;
}

// What a command that the tool framed with `code` failed at.
RunFailure command_failure(int code) {
  if (code == 0) return RunFailure::kNone;
  // A held session whose connection is gone says so for every later command,
  // the server back or not.
  return code == 3 ? RunFailure::kNoConnection : RunFailure::kRefused;
}

}  // namespace

std::unique_ptr<ToolSession> ToolSession::open(std::string_view password,
                                               Clock::time_point deadline, CommandResult& failure,
                                               const std::string& working_dir) {
  if (!is_safe_tool_argument(password)) {
    failure = failed(RunFailure::kUnusable, "Invalid argument");
    return nullptr;
  }
  const std::vector<std::string> argv = {find_vpncmd(), SOFTETHER_HOST + ":" + SOFTETHER_PORT,
                                         "/SERVER", "/PASSWORD:" + std::string(password),
                                         "/PROGRAMMING"};
  std::string error;
  std::unique_ptr<HeldProcess> process = HeldProcess::start(argv, true, working_dir, error);
  if (!process) {
    failure =
        failed(is_start_failure(error) ? RunFailure::kNotStarted : RunFailure::kUnusable, error);
    return nullptr;
  }
  std::unique_ptr<ToolSession> session(new ToolSession());
  session->process_ = std::move(process);
  session->password_ = password;
  session->prompt_ = kServerPrompt;

  std::string out, err, prompt;
  int code = 0;
  switch (session->read_frame(
      deadline, [](std::string_view p) { return p == kServerPrompt; }, out, err, code, prompt)) {
    case Step::kFramed:
      break;
    case Step::kEnded: {
      const int code = session->process_->finish(deadline);
      failure = code == -1
                    ? failed(RunFailure::kTimedOut, "Timeout")
                    : CommandResult{code, decoded(out), decoded(err), {}, sign_in_failure(code)};
      return nullptr;
    }
    case Step::kTimeout:
      failure = failed(RunFailure::kTimedOut, "Timeout");
      return nullptr;
    case Step::kUnexpected:
      failure = failed(RunFailure::kUnusable, "Неожиданный ответ утилиты vpncmd при подключении");
      return nullptr;
  }
  if (out.find(kEnglishBanner) == std::string::npos) {
    failure = failed(RunFailure::kUnusable,
                     "Утилита vpncmd выводит сообщения не на английском языке: "
                     "в её файле lang.config должно быть указано en");
    return nullptr;
  }
  session->usable_ = true;
  session->opened_at_ = session->last_used_ = Clock::now();
  return session;
}

ToolSession::Step ToolSession::read_frame(Clock::time_point deadline,
                                          const std::function<bool(std::string_view)>& accept,
                                          std::string& output, std::string& errors, int& code,
                                          std::string& prompt) {
  std::string raw;
  for (;;) {
    int frame_code = 0;
    std::string_view frame_prompt;
    const std::size_t frame = frame_at_end(raw, frame_code, frame_prompt);
    if (frame != std::string_view::npos && !process_->output_pending()) {
      if (!accept(frame_prompt)) return Step::kUnexpected;
      code = frame_code;
      prompt = frame_prompt;
      output.append(raw, 0, frame);
      return Step::kFramed;
    }
    switch (process_->read_some(raw, errors, deadline)) {
      case HeldProcess::Read::kData:
        continue;
      case HeldProcess::Read::kEnd:
      case HeldProcess::Read::kError:
        output += raw;
        return Step::kEnded;
      case HeldProcess::Read::kTimeout:
        return Step::kTimeout;
    }
  }
}

ToolSession::Outcome ToolSession::run(std::string_view script, Clock::time_point deadline) {
  Outcome outcome;
  std::vector<std::string_view> commands;
  for (std::size_t start = 0; start <= script.size();) {
    std::size_t end = script.find('\n', start);
    if (end == std::string_view::npos) end = script.size();
    // An empty line would only answer a question, which this mode never asks.
    if (end > start) commands.push_back(script.substr(start, end - start));
    start = end + 1;
  }
  if (!usable() || process_->output_pending()) {
    // It ended, or printed what nobody asked for, while it waited.
    usable_ = false;
    outcome.result = failed(RunFailure::kEnded, "Сеанс утилиты vpncmd прерван");
    outcome.repeatable = true;
    return outcome;
  }

  std::vector<CommandOutput> outputs;
  std::string err;
  int code = 0;
  if (prompt_ != kServerPrompt && (commands.empty() || !hub_command(commands.front()))) {
    std::vector<CommandOutput> ignored_out;
    std::string ignored_err;
    int unselected = 0;
    if (!run_command("Hub", deadline, ignored_out, ignored_err, unselected)) {
      // The unselecting line is the session's own: nothing of the script was
      // sent, unless the time ran out on the way.
      usable_ = false;
      const bool timed_out = failure_ == RunFailure::kTimedOut;
      outcome.repeatable = !timed_out;
      outcome.result = timed_out ? failed(RunFailure::kTimedOut, "Timeout")
                                 : failed(RunFailure::kEnded, "Сеанс утилиты vpncmd прерван");
      return outcome;
    }
  }
  // Only hub selections ran before the command at hand: a failure there has
  // changed nothing on the server.
  bool only_selected = true;
  bool written = false;
  failure_ = RunFailure::kNone;
  for (std::string_view command : commands) {
    const bool ran = run_command(command, deadline, outputs, err, code);
    // A first line the tool could not even take reached nothing.
    written = written || written_;
    if (!ran) {
      // Only the tool's own answer says the connection failed; an exit status
      // of 1 is also how a killed tool ends on Windows.
      const bool answered =
          failure_ == RunFailure::kRefused || failure_ == RunFailure::kNoConnection;
      outcome.repeatable = !written || (only_selected && answered && is_connection_code(code));
      break;
    }
    only_selected = only_selected && hub_command(command).has_value();
  }
  last_used_ = Clock::now();
  if (code == -1 && !usable_) {
    outcome.result = failed(failure_, failure_text_);
    return outcome;
  }
  outcome.result.code = code;
  outcome.result.failure = failure_;
  // What the tool prints back may repeat a script's password (a value it
  // refuses, say): no secret leaves the runner.
  outcome.result.stderr_text = decoded(err);
  for (CommandOutput& output : outputs) {
    output.text = decoded(output.text);
    output.line = redact_secrets(output.line);
    outcome.result.stdout_text += output.text;
  }
  outcome.result.commands = std::move(outputs);
  return outcome;
}

bool ToolSession::run_command(std::string_view line, Clock::time_point deadline,
                              std::vector<CommandOutput>& out, std::string& err, int& code) {
  const std::optional<std::string_view> hub = hub_command(line);
  const std::string before = prompt_;
  auto accept = [&](std::string_view prompt) {
    if (prompt == before) return true;
    if (!hub) return false;
    if (hub->empty()) return prompt == kServerPrompt;
    constexpr std::string_view kHubPromptStart = "VPN Server/";
    return prompt.starts_with(kHubPromptStart) && prompt.ends_with(">") &&
           ascii_equal_ignoring_case(
               prompt.substr(kHubPromptStart.size(), prompt.size() - kHubPromptStart.size() - 1),
               *hub);
  };
  const std::string sent = std::string(line) + "\n";
  // The tool echoes each line it reads; the echo is not the command's output
  // (and would repeat any password the line holds).
  auto add_output = [&](std::string_view output, int output_code) {
    if (output.starts_with(line)) {
      std::string_view rest = output.substr(line.size());
      if (rest.starts_with("\r")) rest.remove_prefix(1);
      if (rest.starts_with("\n")) output = rest.substr(1);
    }
    const std::size_t space = line.find(' ');
    out.push_back(CommandOutput{std::string(line.substr(0, space)), std::string(line),
                                std::string(output), output_code});
  };
  usable_ = false;
  written_ = false;
  failure_ = RunFailure::kNone;
  if (!process_->write(sent, deadline)) {
    code = process_->finish(deadline);
    end_with(code == -1 ? RunFailure::kTimedOut : RunFailure::kEnded);
    return false;
  }
  written_ = true;
  std::string output, prompt;
  switch (read_frame(deadline, accept, output, err, code, prompt)) {
    case Step::kFramed:
      break;
    case Step::kEnded:
      // It died in the middle (a crash, or killed): its status is the code,
      // as a fresh run ending that way gives.
      code = process_->finish(deadline);
      add_output(output, code);
      end_with(code == -1 ? RunFailure::kTimedOut : RunFailure::kEnded);
      return false;
    case Step::kTimeout:
      process_->kill();
      code = -1;
      end_with(RunFailure::kTimedOut);
      return false;
    case Step::kUnexpected:
      process_->kill();
      code = -1;
      end_with(RunFailure::kEnded, "Неожиданный ответ утилиты vpncmd");
      return false;
  }
  // A session that may have lost its connection is not used again: once lost,
  // the tool never reconnects, and every later command fails.
  usable_ = !is_connection_code(code);
  prompt_ = prompt;
  failure_ = command_failure(code);
  add_output(output, code);
  return code == 0;
}

void ToolSession::end_with(RunFailure failure, std::string text) {
  failure_ = failure;
  failure_text_ = failure == RunFailure::kTimedOut ? "Timeout" : std::move(text);
}

int ToolSession::close(Clock::time_point deadline) {
  usable_ = false;
  if (!process_) return -1;
  process_->close_input();
  const int status = process_->finish(deadline);
  process_.reset();
  return status;
}
