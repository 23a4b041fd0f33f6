/*
 * Turns a failed tool run into an ApiError whose status and Russian text fit the object the
 * command worked on. tool_failure looks first at how the run failed and then, if that does not
 * settle it, at the first error code in the output; the helpers above it choose the wording from
 * the subject's target and names. Each error carries the tool's own text as tool_output. The error
 * is only built here: throwing it or placing it in an answer is up to the caller.
 */
#include "manage/tool_failure.h"

#include <optional>
#include <string_view>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "core/text.h"

namespace {

std::string hub_name(const Subject& subject) { return "Хаб " + subject.hub; }

// "… в хабе H1" when the subject has a hub.
std::string in_hub(const Subject& subject) {
  // The leading space belongs to the result, so callers append it directly and a subject without a
  // hub leaves no dangling space.
  return subject.hub.empty() ? "" : " в хабе " + subject.hub;
}

std::string not_found(const Subject& subject) {
  switch (subject.target) {
    case Target::kHub:
      return hub_name(subject) + " не найден";
    case Target::kUser:
      return "Пользователь " + subject.name + " не найден" + in_hub(subject);
    case Target::kGroup:
      return "Группа " + subject.name + " не найдена" + in_hub(subject);
    case Target::kSession:
      // A session can end by itself between the moment its name was listed and the command, hence
      // the hint.
      return "Сеанс " + subject.name + " не найден" + in_hub(subject) +
             ": возможно, он уже завершён";
    case Target::kCascade:
      return "Каскадное соединение " + subject.name + " не найдено" + in_hub(subject);
    case Target::kBridge:
      // A bridge is identified by hub and device together, so both stand in the sentence and
      // in_hub is not appended.
      return "Мост между хабом " + subject.hub + " и устройством " + subject.name + " не найден";
    case Target::kListener:
      return "Порт TCP " + subject.name + " не найден на VPN-сервере";
    case Target::kLogFile:
      return "Файл журнала " + subject.name + " не найден";
    default:
      return "Объект не найден на VPN-сервере";
  }
}

// The group of a user's run, or the group the run works on.
std::string group_not_found(const Subject& subject) {
  // In a user's run subject.name is the user, so the group has to come from subject.group: name u1
  // with group g1 gives "Группа g1 не найдена". With no group known the name and its space are
  // both dropped.
  const std::string& group = subject.target == Target::kGroup ? subject.name : subject.group;
  return (group.empty() ? "Группа" : "Группа " + group) + " не найдена" + in_hub(subject);
}

std::string already_exists(const Subject& subject) {
  // Hubs have no case of their own and are served by the default, so a new target that can reach
  // this function needs its own case or it will be reported as an existing hub.
  switch (subject.target) {
    case Target::kUser:
      return "Пользователь " + subject.name + " уже существует" + in_hub(subject);
    case Target::kGroup:
      return "Группа " + subject.name + " уже существует" + in_hub(subject);
    case Target::kCascade:
      return "Каскадное соединение " + subject.name + " уже существует" + in_hub(subject);
    case Target::kListener:
      return "Порт TCP " + subject.name + " уже добавлен на VPN-сервере";
    case Target::kBridge:
      return "Мост между хабом " + subject.hub + " и устройством " + subject.name +
             " уже существует";
    default:
      return hub_name(subject) + " уже существует";
  }
}

std::string refused_value(const Subject& subject) {
  switch (subject.target) {
    case Target::kHub:
      return "VPN-сервер не принял имя хаба " + subject.hub +
             " (используйте латинские буквы и цифры)";
    case Target::kUser:
      return "VPN-сервер не принял имя пользователя " + subject.name +
             " (используйте латинские буквы и цифры)";
    case Target::kGroup:
      return "VPN-сервер не принял имя группы " + subject.name +
             " (используйте латинские буквы и цифры)";
    case Target::kSession:
      return "VPN-сервер не принял имя сеанса " + subject.name;
    case Target::kCascade:
      return "VPN-сервер не принял параметры каскадного соединения " + subject.name;
    case Target::kBridge:
      return "VPN-сервер не принял параметры моста для устройства " + subject.name;
    case Target::kDdns:
      return "VPN-сервер не принял имя DDNS";
    default:
      return "VPN-сервер не принял параметры команды";
  }
}

// The answer when the failed command is one in which the VPN server itself
// connects out (it waits for the DDNS service to take the name), so that a
// connection code is about that connection; null for any other command,
// where such a code can only be the tool's own connection to the VPN server.
const char* remote_unreachable(const CommandResult& result) {
  // The last recorded command is taken as the one that failed. The test for an empty list must
  // come first, because back() on an empty container is undefined.
  if (!result.commands.empty() && result.commands.back().name == "DynamicDnsSetHostname")
    return "Нет связи с сервером DDNS";
  return nullptr;
}

}  // namespace

std::string tool_output(const CommandResult& result) {
  // Any text on stderr is used alone, and stdout is then ignored altogether.
  if (!result.stderr_text.empty()) return last_chars(result.stderr_text, kToolOutputLength);
  std::string_view out = result.stdout_text;
  // The banner and the connection lines say nothing about the failure.
  for (std::string_view frame :
       {std::string_view("All rights reserved.\n"),
        std::string_view("You have administrator privileges for the entire VPN Server.\n")}) {
    // Cuts everything up to and including the frame line; a frame that is not printed leaves the
    // text as it is. Only the view moves, so result.stdout_text stays whole.
    const std::size_t at = out.find(frame);
    if (at != std::string_view::npos) out.remove_prefix(at + frame.size());
  }
  // Trimming comes first so that blank lines at the end do not use up the length limit.
  return last_chars(trim(out), kToolOutputLength);
}

ApiError tool_failure(const CommandResult& result, const Subject& subject) {
  Json extra{{"tool_output", tool_output(result)}};
  const std::optional<int> code = first_error_code(result.stdout_text);
  // The kind of failure outranks the code: after a timeout or a failed start, a code found in the
  // output is neither used nor added. The last three kinds leave the decision to the code.
  switch (result.failure) {
    case RunFailure::kTimedOut:
      return ApiError::with_members(502, "VPN-сервер не ответил вовремя", std::move(extra));
    case RunFailure::kNotStarted:
    case RunFailure::kUnusable:
      return ApiError::with_members(500, "Не удалось запустить утилиту vpncmd", std::move(extra));
    case RunFailure::kNoConnection:
      // Here the code is extra detail only; status and message are the same without it. It must be
      // added before extra is moved into the error.
      if (code) extra["error_code"] = *code;
      return ApiError::with_members(502, std::string(kNoConnection), std::move(extra));
    case RunFailure::kEnded:
    case RunFailure::kRefused:
    case RunFailure::kNone:
      break;
  }
  // Past this line a code exists, which the dereferences below rely on.
  if (!code) return ApiError::with_members(500, "VPN-сервер не выполнил команду", std::move(extra));
  extra["error_code"] = *code;
  switch (*code) {
    case 1:
    case 2:
    case 3:
    case 4: {
      // The same codes mean another connection for a command in which the server itself connects
      // out, so only the message changes, not the 502.
      const char* remote = remote_unreachable(result);
      return ApiError::with_members(502, remote ? std::string(remote) : std::string(kNoConnection),
                                    std::move(extra));
    }
    // The hub is named whatever the target is: a user command on a missing hub H1 answers "Хаб H1
    // не найден" and does not blame the user.
    case 8:
      return ApiError::with_members(404, "Хаб " + subject.hub + " не найден", std::move(extra));
    case 9:
      // The status is 502 and not 401 because the login refused is the tool's at the VPN server,
      // not the caller's at this API.
      return ApiError::with_members(502, "VPN-сервер отклонил проверку подлинности",
                                    std::move(extra));
    case 29:
    case 36:
    case 53:
      return ApiError::with_members(404, not_found(subject), std::move(extra));
    // Kept apart from the codes above because not_found would name the user when it is the user's
    // group that is missing.
    case 65:
      return ApiError::with_members(404, group_not_found(subject), std::move(extra));
    case 38:
    case 45:
      return ApiError::with_members(400, refused_value(subject), std::move(extra));
    case 57:
    case 59:
    case 54:
    case 66:
    case 67:
      return ApiError::with_members(409, already_exists(subject), std::move(extra));
    // The wording is fixed to a cascade and does not look at the target, so subject.name has to be
    // the cascade's name.
    case 61:
      return ApiError::with_members(409, "Каскадное соединение " + subject.name + " не в сети",
                                    std::move(extra));
    // A code without a case still shows its number in the message, so an unmapped failure can be
    // told from others.
    default:
      return ApiError::with_members(500, "VPN-сервер сообщил об ошибке " + std::to_string(*code),
                                    std::move(extra));
  }
}
