#include "access/password_change.h"

#include <chrono>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "access/admin_run.h"
#include "access/credential_file.h"
#include "access/panel_sessions.h"
#include "access/password_flows.h"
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

constexpr std::chrono::seconds kVerificationTimeout{5};
constexpr std::size_t kReasonLength = 200;

// The server takes the new password when its output says so, or when it
// shows the server's properties without an error.
bool signed_in(const CommandResult& verification) {
  const std::string& out = verification.stdout_text;
  return command_completed(verification) ||
         (out.find("Server Name") != std::string::npos && out.find("Error") == std::string::npos);
}

// True when the server takes `password` at a sign-in.
bool takes_password(const std::string& password) {
  return signed_in(run_tool("ServerInfoGet", password, kVerificationTimeout));
}

// A failed current-password check counts for the client and for the
// session, which ends at the last one allowed.
[[noreturn]] void refuse_current_password(const Request& request) {
  const int wait = SIGN_INS.record_failure(request.client_address);
  const bool lives = PANEL_SESSIONS.count_wrong_password(request.token);
  log_info("wrong current password at a password change from " + request.client_address +
           (lives ? std::string() : std::string("; the session is ended")) +
           (wait > 0 ? "; next attempt in " + std::to_string(wait) + " s" : std::string()));
  if (!lives) {
    throw ApiError(401, "Текущий пароль введён неверно " +
                            std::to_string(PanelSessionTable::kWrongPasswordsPerSession) +
                            " раз подряд: сеанс завершён, войдите снова");
  }
  throw ApiError(400, "Текущий пароль введён неверно");
}

// Drops the pending password once the server is known not to hold it; a
// file that cannot be written keeps it for the start to settle. `quiet`
// when the caller reports the broken file itself.
void drop_pending(bool quiet) {
  try {
    drop_pending_password();
  } catch (const std::system_error& failure) {
    if (!quiet) log_error(std::string("cannot drop the pending password: ") + failure.what());
  }
}

}  // namespace

const BodyType CHANGE_PASSWORD_REQUEST{
    "ChangePasswordRequest",
    {{"current_password", "Текущий пароль", FieldType::kText, Presence::kRequired},
     {"new_password", "Новый пароль", FieldType::kText, Presence::kRequired, nullptr,
      &kNewAdminPassword}}};

Json change_system_password(const Request& request) {
  const std::string current_password = request.body.at("current_password").get<std::string>();
  const std::string new_password = request.body.at("new_password").get<std::string>();
  refuse_while_waiting(request, "ввода пароля");
  // Held until the new password is stored, so that no other flow reads the
  // stored password while the server already has another.
  const std::unique_lock flows = wait_for_password_flows(request);
  const std::string stored = get_current_password();
  // Without a stored password there is nothing to check the current one
  // against, and a change would hand the server to whoever holds a session.
  if (stored.empty()) {
    throw ApiError(409, "Пароль администратора не сохранён в файле " + ENV_FILE.string() +
                            ": сверить текущий пароль не с чем. Выйдите и войдите снова");
  }
  if (char_length(new_password) < kMinPasswordLength) {
    throw ApiError(400, "Новый пароль должен быть не менее " + std::to_string(kMinPasswordLength) +
                            " символов");
  }
  // A current password that could become more than a password on the tool's
  // argument list is never the right one.
  if (!is_safe_tool_argument(current_password) || !same_password(current_password, stored)) {
    refuse_current_password(request);
  }
  SIGN_INS.record_success(request.client_address);
  check_script_value(new_password, kNewAdminPassword);
  // The credential file loses white space at the end of a line; such a
  // password would be set on the server but never read back.
  if (!can_store_password(new_password)) {
    throw ApiError(400, "Пароль не может оканчиваться пробельным символом");
  }

  // Written before the server changes, so that a crash in between leaves the
  // start something to try; and a file that cannot be written is found out
  // while the server still has the password the file holds.
  try {
    save_pending_password(new_password);
  } catch (const std::system_error& failure) {
    log_error(std::string("cannot save the password: ") + failure.what());
    throw ApiError(500, "Не удалось сохранить пароль в файл " + ENV_FILE.string() + ": " +
                            failure.what() + ". Пароль VPN-сервера не изменён");
  }

  const std::string script = "ServerPasswordSet " + new_password;
  CommandResult set_run = run_tool(script, current_password);
  // The password the server had before: the one the first set run signed in
  // with, else the empty one the second run used.
  const std::string old_password = command_completed(set_run) ? current_password : "";
  if (!command_completed(set_run)) set_run = run_tool(script, "");
  if (!takes_password(new_password)) {
    // The server may have the new password all the same; only a sign-in
    // with the stored one tells that it has not.
    if (takes_password(stored)) {
      drop_pending(false);
    } else {
      log_error(
          "a password change was not verified and the VPN server does not take the stored "
          "password either; the pending password is kept for the next start");
    }
    // A server out of reach took nothing: said as on every other route.
    if (set_run.failure == RunFailure::kNoConnection)
      throw ApiError(502, std::string(kNoConnection));
    const std::string reason = set_run.stdout_text.empty() ? std::string("Ошибка авторизации")
                                                           : failure_detail(set_run, kReasonLength);
    throw ApiError(500, "Сервер SoftEther не принял новый пароль: " + reason);
  }
  try {
    save_server_password(new_password);
  } catch (const std::system_error& failure) {
    // The server and the file must agree: the server goes back to the old
    // password, which the file still holds.
    const std::string back_script = old_password.empty() ? std::string("ServerPasswordSet\n\n")
                                                         : "ServerPasswordSet " + old_password;
    const bool restored = command_completed(run_tool(back_script, new_password));
    // Else the pending password, which the server keeps, is for the start.
    if (restored) drop_pending(true);
    log_error(std::string("cannot save the changed password: ") + failure.what() +
              (restored ? "; the server has its old password again"
                        : "; the server keeps the new password"));
    throw ApiError(500, std::string("Не удалось сохранить новый пароль: ") + failure.what() +
                            (restored ? ". Пароль VPN-сервера возвращён к прежнему"
                                      : ". Вернуть прежний пароль VPN-сервера не удалось: "
                                        "теперь он совпадает с новым"));
  }
  // No session signed in with the old password serves again.
  TOOL_SESSIONS.close_all();
  PANEL_SESSIONS.clear_except(request.token);
  log_info("administrator password changed from " + request.client_address);

  Json answer;
  answer["success"] = true;
  answer["message"] = "Пароль сервера и веб-интерфейса успешно изменён";
  return answer;
}

void settle_pending_password() {
  try {
    const std::lock_guard flows(PASSWORD_FLOWS);
    const std::optional<std::string> pending = load_pending_password();
    if (!pending) return;
    if (takes_password(*pending)) {
      save_server_password(*pending);
      log_info(
          "an interrupted password change is settled: the VPN server takes the new "
          "password, which is stored now");
    } else if (takes_password(get_current_password())) {
      drop_pending_password();
      log_info(
          "an interrupted password change is settled: the VPN server takes the stored "
          "password, which is kept");
    } else {
      log_error(
          "an interrupted password change is not settled: the VPN server takes neither "
          "the new password nor the stored one; both are kept for the next start");
    }
  } catch (const std::exception& failure) {
    log_error(std::string("cannot settle an interrupted password change: ") + failure.what());
  }
}
