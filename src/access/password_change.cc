#include "access/password_change.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <system_error>

#include "access/admin_run.h"
#include "access/credential_file.h"
#include "access/panel_sessions.h"
#include "access/password_flows.h"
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

}  // namespace

const BodyType CHANGE_PASSWORD_REQUEST{
    "ChangePasswordRequest",
    {{"current_password", "Текущий пароль", FieldType::kText, Presence::kRequired},
     {"new_password", "Новый пароль", FieldType::kText, Presence::kRequired, nullptr,
      &kNewAdminPassword}}};

Json change_system_password(const Request& request) {
  const std::string current_password = request.body.at("current_password").get<std::string>();
  const std::string new_password = request.body.at("new_password").get<std::string>();
  // Held until the new password is stored, so that no other flow reads the
  // stored password while the server already has another.
  std::lock_guard flows(PASSWORD_FLOWS);
  const std::string stored = get_current_password();
  if (char_length(new_password) < kMinPasswordLength) {
    throw ApiError(400, "Новый пароль должен быть не менее " + std::to_string(kMinPasswordLength) +
                            " символов");
  }
  // A current password that could become more than a password on the tool's
  // argument list is never the right one, whatever is stored.
  if (!is_safe_tool_argument(current_password) ||
      (!stored.empty() && !same_password(current_password, stored))) {
    throw ApiError(400, "Текущий пароль введён неверно");
  }
  check_script_value(new_password, kNewAdminPassword);
  // The credential file loses white space at the end of a line; such a
  // password would be set on the server but never read back.
  if (!can_store_password(new_password)) {
    throw ApiError(400, "Пароль не может оканчиваться пробельным символом");
  }

  // Found out before the server changes, so that it never holds a password
  // the panel then cannot keep.
  if (const std::string obstacle = save_obstacle(); !obstacle.empty()) {
    log_error("cannot save the password: " + obstacle);
    throw ApiError(500, "Не удалось сохранить пароль в файл " + ENV_FILE.string() + ": " +
                            obstacle + ". Пароль VPN-сервера не изменён");
  }

  const std::string script = "ServerPasswordSet " + new_password;
  CommandResult set_run = run_tool(script, current_password);
  // The password the server had before: the one the first set run signed in
  // with, else the empty one the second run used.
  const std::string old_password = command_completed(set_run) ? current_password : "";
  if (!command_completed(set_run)) set_run = run_tool(script, "");
  const CommandResult verification = run_tool("ServerInfoGet", new_password, kVerificationTimeout);
  if (!signed_in(verification)) {
    // A server out of reach has refused nothing: nothing has changed.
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
