#include "access/setup.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "access/admin_run.h"
#include "access/credential_file.h"
#include "access/panel_sessions.h"
#include "access/password_flows.h"
#include "access/setup_code.h"
#include "access/sign_in_guard.h"
#include "bridge/command_runner.h"
#include "bridge/output.h"
#include "bridge/script_values.h"
#include "bridge/session_pool.h"
#include "core/api_error.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"

namespace {

constexpr std::chrono::seconds kSignInProbeTimeout{3};
constexpr std::chrono::seconds kStatusProbeTimeout{5};
constexpr std::chrono::seconds kStatusKept{2};

// --- The shared setup-status probe ----------------------------------------

// Whether the server takes the empty password, found by at most one run at a
// time: callers that come while a run is under way wait for its result, and
// a result is kept for kStatusKept.
class StatusProbe {
 public:
  // True when the server takes the empty password. Throws ApiError 503 as
  // run_tool does, and 502 when the tool could not reach the server, to every
  // caller that shares the run.
  bool pending() {
    std::unique_lock lock(mutex_);
    const std::uint64_t seen = finished_;
    while (running_) cv_.wait(lock);
    if (finished_ != seen || fresh()) return result();
    running_ = true;
    const std::uint64_t epoch = epoch_;
    lock.unlock();
    Outcome outcome = Outcome::kNotPending;
    try {
      const CommandResult run = run_tool("ServerInfoGet", "", kStatusProbeTimeout);
      if (run.code == 0)
        outcome = Outcome::kPending;
      else if (unreachable(run))
        outcome = Outcome::kUnreachable;
    } catch (const ApiError&) {
      outcome = Outcome::kToolMissing;
    }
    lock.lock();
    running_ = false;
    ++finished_;
    outcome_ = outcome;
    // A result from before forget() describes a state that may be gone.
    taken_ = epoch == epoch_ ? std::optional(std::chrono::steady_clock::now()) : std::nullopt;
    cv_.notify_all();
    return result();
  }

  // Drops the kept result: the state it describes has changed.
  void forget() {
    std::lock_guard lock(mutex_);
    ++epoch_;
    taken_.reset();
  }

 private:
  enum class Outcome { kPending, kNotPending, kUnreachable, kToolMissing };

  // The tool could not reach the server, or lost it. A time-out is not taken
  // for that: a server that holds a password keeps the tool at its password
  // prompt until the time limit.
  static bool unreachable(const CommandResult& run) {
    return run.failure == RunFailure::kNoConnection;
  }

  bool fresh() const { return taken_ && std::chrono::steady_clock::now() - *taken_ < kStatusKept; }

  bool result() const {
    if (outcome_ == Outcome::kToolMissing) throw ApiError(503, std::string(kToolMissing));
    // The failure table's sentence for a server the tool cannot reach.
    if (outcome_ == Outcome::kUnreachable) throw ApiError(502, std::string(kNoConnection));
    return outcome_ == Outcome::kPending;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool running_ = false;
  std::uint64_t finished_ = 0;
  std::uint64_t epoch_ = 0;
  std::optional<std::chrono::steady_clock::time_point> taken_;
  Outcome outcome_ = Outcome::kNotPending;
};

StatusProbe STATUS_PROBE;

// --- Sign-in ----------------------------------------------------------------

constexpr std::string_view kWrongPassword = "Неверный пароль администратора";

void check_not_waiting(const Request& request) { refuse_while_waiting(request, "входа"); }

[[noreturn]] void refuse_sign_in(const Request& request) {
  const int wait = SIGN_INS.record_failure(request.client_address);
  log_info("sign-in failed from " + request.client_address +
           (wait > 0 ? "; next attempt in " + std::to_string(wait) + " s" : std::string()));
  throw ApiError(401, std::string(kWrongPassword));
}

// Opens a session for a sign-in or setup that proved the password.
Json session_answer(const Request& request, std::string_view event) {
  SIGN_INS.record_success(request.client_address);
  log_info(std::string(event) + " from " + request.client_address);
  Json answer;
  answer["success"] = true;
  answer["session"] = create_session();
  return answer;
}

// The first password just became the stored one: what was open before it
// (a session of the no-password time, the setup code) must not outlive it.
Json first_password_answer(const Request& request, std::string_view event) {
  retire_setup_code();
  STATUS_PROBE.forget();
  PANEL_SESSIONS.clear();
  return session_answer(request, event);
}

Json sign_in_with(const Request& request, const std::string& offered, const std::string& stored) {
  if (!same_password(offered, stored)) refuse_sign_in(request);
  return session_answer(request, "sign-in");
}

// While no password is stored, proof of control of the machine: a request
// from the machine itself, or one that shows the setup code.
void check_setup_allowed(const Request& request) {
  if (is_loopback(request.client_address)) return;
  const std::string code = request.body.value("setup_code", "");
  if (code.empty()) {
    throw ApiError(403,
                   "Для первой настройки с другого компьютера нужен код установки: он записан в "
                   "журнал службы при её запуске");
  }
  check_not_waiting(request);
  if (!setup_code_matches(code)) {
    const int wait = SIGN_INS.record_failure(request.client_address);
    log_info("wrong setup code from " + request.client_address +
             (wait > 0 ? "; next attempt in " + std::to_string(wait) + " s" : std::string()));
    throw ApiError(403, "Неверный код установки");
  }
}

[[noreturn]] void refuse_save(const std::string& why) {
  log_error("cannot save the password: " + why);
  throw ApiError(500, "Не удалось сохранить пароль в файл " + ENV_FILE.string() + ": " + why +
                          ". Пароль VPN-сервера не изменён");
}

}  // namespace

void forget_setup_status() { STATUS_PROBE.forget(); }

Json get_setup_status(const Request& request) {
  const bool stored = load_server_password().has_value();
  const bool pending = !stored && STATUS_PROBE.pending();
  Json answer;
  answer["is_initialized"] = !pending;
  answer["needs_password_setup"] = pending;
  answer["setup_code_required"] = !stored && !is_loopback(request.client_address);
  return answer;
}

const BodyType INITIAL_SETUP_REQUEST{
    "InitialSetupRequest",
    {{"password", "Новый пароль", FieldType::kText, Presence::kRequired, nullptr,
      &kNewAdminPassword},
     {"setup_code", "Код установки", FieldType::kText, Presence::kDefault, ""}}};

Json setup_initial_password(const Request& request) {
  // Held until the password is stored, so that a second setup (or a reset)
  // finds the state this one leaves, never the state in between.
  const std::unique_lock flows = try_password_flows();
  if (load_server_password()) throw ApiError(403, "Пароль уже установлен");
  check_setup_allowed(request);
  const std::string password(trim(request.body.at("password").get<std::string>()));
  if (char_length(password) < kMinPasswordLength) {
    throw ApiError(
        400, "Пароль должен быть не менее " + std::to_string(kMinPasswordLength) + " символов");
  }
  check_script_value(password, kNewAdminPassword);
  // Found out before the server has the password, so that it never holds one
  // the panel then cannot keep.
  if (const std::string obstacle = save_obstacle(); !obstacle.empty()) refuse_save(obstacle);

  const CommandResult run = run_tool("ServerPasswordSet " + password, "");
  if (run.code != 0 && !command_completed(run)) {
    throw ApiError(500, "Не удалось установить пароль: " +
                            (run.stderr_text.empty() ? run.stdout_text : run.stderr_text));
  }
  try {
    save_server_password(password);
  } catch (const std::system_error& failure) {
    // Back to the empty password, which the server had: setup stays open.
    const CommandResult back = run_tool("ServerPasswordSet\n\n", password);
    log_error(std::string("cannot save the first password: ") + failure.what() +
              (command_completed(back) ? "; the server's password is empty again"
                                       : "; the server keeps the new password"));
    throw ApiError(
        500, std::string("Не удалось сохранить пароль: ") + failure.what() +
                 (command_completed(back) ? ". Пароль VPN-сервера возвращён к прежнему (пустому)"
                                          : ". Вернуть прежний пароль VPN-сервера не удалось"));
  }
  // Sessions signed in with the empty password must not serve any longer.
  TOOL_SESSIONS.close_all();
  return first_password_answer(request, "first setup");
}

const BodyType LOGIN_REQUEST{
    "LoginRequest",
    {{"password", "Пароль", FieldType::kText, Presence::kRequired},
     {"setup_code", "Код установки", FieldType::kText, Presence::kDefault, ""}}};

Json login(const Request& request) {
  const std::string offered = request.body.at("password").get<std::string>();
  check_not_waiting(request);
  // No password is not a password; and one that the tool could read as more
  // than a password never reaches it.
  if (offered.empty() || !is_safe_tool_argument(offered)) refuse_sign_in(request);
  if (const std::string stored = get_current_password(); !stored.empty()) {
    return sign_in_with(request, offered, stored);
  }
  check_setup_allowed(request);
  const std::unique_lock flows = try_password_flows();
  // Another flow may have stored a password before this one took the lock.
  if (const std::string stored = get_current_password(); !stored.empty()) {
    return sign_in_with(request, offered, stored);
  }
  // A password that the credential file cannot hold would not be the one read
  // back, and every later command would fail to sign in with it.
  if (!can_store_password(offered)) refuse_sign_in(request);
  if (run_tool("ServerInfoGet", offered, kSignInProbeTimeout).code != 0) refuse_sign_in(request);
  try {
    save_server_password(offered);
  } catch (const std::system_error& failure) {
    refuse_save(failure.what());
  }
  return first_password_answer(request, "sign-in taking over the server's password");
}

Json logout(const Request& request) {
  PANEL_SESSIONS.end(request.token);
  log_info("sign-out from " + request.client_address);
  return nullptr;
}
