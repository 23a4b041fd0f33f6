#include "access/password_change.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include "access/credential_file.h"
#include "access/password_flows.h"
#include "bridge/command_runner.h"
#include "bridge/output.h"
#include "core/api_error.h"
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

Json change_system_password(const Request& request) {
  const std::string current_password = request.body.at("current_password").get<std::string>();
  const std::string new_password = request.body.at("new_password").get<std::string>();
  // Held until the new password is stored, so that no other flow reads the
  // stored password while the server already has another.
  std::lock_guard flows(PASSWORD_FLOWS);
  const std::string stored = get_current_password();
  if (char_length(new_password) < kMinPasswordLength) {
    throw ApiError(400, "Новый пароль должен быть не менее 3 символов");
  }
  if (!stored.empty() && !same_password(current_password, stored)) {
    throw ApiError(400, "Текущий пароль введён неверно");
  }
  check_command_value(new_password);
  // The credential file loses white space at the end of a line; such a
  // password would be set on the server but never read back.
  if (!can_store_password(new_password)) {
    throw ApiError(400, "Пароль не может оканчиваться пробельным символом");
  }

  const std::string script = "ServerPasswordSet " + new_password;
  CommandResult set_run = vpncmd(script, current_password);
  if (!command_completed(set_run)) set_run = vpncmd(script, "");
  const CommandResult verification = vpncmd("ServerInfoGet", new_password, kVerificationTimeout);
  if (!signed_in(verification)) {
    const std::string reason = set_run.stdout_text.empty() ? std::string("Ошибка авторизации")
                                                           : failure_detail(set_run, kReasonLength);
    throw ApiError(500, "Сервер SoftEther не принял новый пароль: " + reason);
  }
  save_server_password(new_password);

  Json answer;
  answer["success"] = true;
  answer["message"] = "Пароль сервера и веб-интерфейса успешно изменён";
  return answer;
}
