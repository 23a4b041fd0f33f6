#include "access/setup.h"

#include <chrono>
#include <mutex>
#include <string>

#include "access/credential_file.h"
#include "access/password_flows.h"
#include "access/sessions.h"
#include "bridge/command_runner.h"
#include "bridge/output.h"
#include "core/api_error.h"
#include "core/text.h"

namespace {

constexpr std::chrono::seconds kSignInProbeTimeout{3};

Json session_answer() {
  Json answer;
  answer["success"] = true;
  answer["session"] = create_session();
  return answer;
}

[[noreturn]] void refuse_sign_in() { throw ApiError(401, "Неверный пароль администратора"); }

Json sign_in_with(const std::string& offered, const std::string& stored) {
  if (!same_password(offered, stored)) refuse_sign_in();
  return session_answer();
}

}  // namespace

Json get_setup_status(const Request&) {
  bool pending = false;
  if (!load_server_password()) pending = vpncmd("ServerInfoGet", "").code == 0;
  Json answer;
  answer["is_initialized"] = !pending;
  answer["needs_password_setup"] = pending;
  return answer;
}

Json setup_initial_password(const Request& request) {
  // Held until the password is stored, so that a second setup (or a reset)
  // finds the state this one leaves, never the state in between.
  std::lock_guard flows(PASSWORD_FLOWS);
  if (load_server_password()) throw ApiError(403, "Пароль уже установлен");
  const std::string password(trim(request.body.at("password").get<std::string>()));
  if (char_length(password) < kMinPasswordLength) {
    throw ApiError(400, "Пароль должен быть не менее 3 символов");
  }
  check_command_value(password);

  const CommandResult run = vpncmd("ServerPasswordSet " + password, "");
  if (run.code != 0 && !command_completed(run)) {
    throw ApiError(500, "Не удалось установить пароль: " +
                            (run.stderr_text.empty() ? run.stdout_text : run.stderr_text));
  }
  save_server_password(password);
  return session_answer();
}

Json login(const Request& request) {
  const std::string offered = request.body.at("password").get<std::string>();
  if (const std::string stored = get_current_password(); !stored.empty()) {
    return sign_in_with(offered, stored);
  }
  std::lock_guard flows(PASSWORD_FLOWS);
  // Another flow may have stored a password while this one waited.
  if (const std::string stored = get_current_password(); !stored.empty()) {
    return sign_in_with(offered, stored);
  }
  // A password that the credential file cannot hold would not be the one read
  // back, and every later command would fail to sign in with it.
  if (!can_store_password(offered)) refuse_sign_in();
  if (vpncmd("ServerInfoGet", offered, kSignInProbeTimeout).code != 0) refuse_sign_in();
  save_server_password(offered);
  return session_answer();
}
