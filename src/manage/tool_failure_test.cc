/*
 * Checks how a failed tool run turns into the error a client sees. One table pairs a run and the
 * subject it worked on with the expected status and Russian sentence; a second test looks at the
 * tool text and error code carried beside them. Runs are either recorded outputs fetched by
 * fixture name or small results written in place.
 */
#include "manage/tool_failure.h"

#include <gtest/gtest.h>

#include <string>

#include "support/tool_fixture.h"

namespace {

// Exit code and standard output come from the fixture of that name, while standard error and the
// command list stay empty. A row built this way shows what tool_failure makes of the text without
// knowing which command printed it.
CommandResult captured(const char* name, RunFailure failure = RunFailure::kRefused) {
  return {tool_fixture_code(name), tool_fixture(name), "", {}, failure};
}

// Code -1 with empty standard output leaves the reason in standard error as the one text
// tool_output can carry.
CommandResult not_run(RunFailure failure, const char* why) { return {-1, "", why, {}, failure}; }

// The captured run `name` as the failure of its one command `command`.
CommandResult ran_one(const char* name, const char* command) {
  // Naming the command lets the same recorded text be tried under different commands: as
  // DynamicDnsSetHostname it must blame the link to DDNS, as DynamicDnsGetStatus or ServerInfoGet
  // the link to the VPN server.
  CommandResult run = captured(name);
  run.commands.push_back({command, command, run.stdout_text, run.code});
  return run;
}

constexpr const char* kNoConnectionText =
    "Нет связи с VPN-сервером: проверьте, что служба запущена";

// The subject alone does not decide what is named: hub_select_missing works on user u, yet the
// answer is that hub NOHUB is missing, and group_join_missing_group names the group nogroup rather
// than user3. An exit code of 0 does not hide a failure either, as the rows with codes 38 and 9 in
// their text show.
TEST(ToolFailureTest, CapturedFailuresNameTheirObject) {
  struct Case {
    CommandResult run;
    Subject subject;
    int status;
    const char* detail;
  } cases[] = {
      {captured("hub_create_existing"), {Target::kHub, "HUB2"}, 409, "Хаб HUB2 уже существует"},
      {captured("user_create_existing"),
       {Target::kUser, "HUB2", "user1"},
       409,
       "Пользователь user1 уже существует в хабе HUB2"},
      {captured("cascade_create_existing"),
       {Target::kCascade, "DEFAULT", "link1"},
       409,
       "Каскадное соединение link1 уже существует в хабе DEFAULT"},
      {captured("user_delete_missing"),
       {Target::kUser, "HUB2", "nouser"},
       404,
       "Пользователь nouser не найден в хабе HUB2"},
      {captured("cascade_delete_missing"),
       {Target::kCascade, "DEFAULT", "c9"},
       404,
       "Каскадное соединение c9 не найдено в хабе DEFAULT"},
      {captured("group_join_missing_group"),
       {Target::kUser, "HUB2", "user3", "nogroup"},
       404,
       "Группа nogroup не найдена в хабе HUB2"},
      {captured("hub_select_missing"), {Target::kUser, "NOHUB", "u"}, 404, "Хаб NOHUB не найден"},
      {captured("hub_delete_missing"), {Target::kHub, "NOHUB"}, 404, "Хаб NOHUB не найден"},
      {captured("bridge_delete_missing"),
       {Target::kBridge, "HUB2", "veth9"},
       404,
       "Мост между хабом HUB2 и устройством veth9 не найден"},
      // The tool never reached the server, or lost it, whatever it worked on;
      // the same code from the command in which the server connects out
      // names that connection.
      {captured("connection_refused", RunFailure::kNoConnection),
       {Target::kHub, "H1"},
       502,
       kNoConnectionText},
      {captured("connection_refused", RunFailure::kNoConnection),
       {Target::kDdns},
       502,
       kNoConnectionText},
      {ran_one("dynamic_dns_set_hostname", "DynamicDnsSetHostname"),
       {Target::kDdns},
       502,
       "Нет связи с сервером DDNS"},
      {ran_one("dynamic_dns_set_hostname", "DynamicDnsGetStatus"),
       {Target::kDdns},
       502,
       kNoConnectionText},
      {ran_one("dynamic_dns_set_hostname", "ServerInfoGet"), {}, 502, kNoConnectionText},
      {{0, "Error occurred. (Error code: 38)\nInvalid parameter.\n", ""},
       {Target::kHub, "Хаб"},
       400,
       "VPN-сервер не принял имя хаба Хаб (используйте латинские буквы и цифры)"},
      {{0, "Error occurred. (Error code: 9)\n", ""},
       {},
       502,
       "VPN-сервер отклонил проверку подлинности"},
      {{1, "Error occurred. (Error code: 117)\n", ""}, {}, 500, "VPN-сервер сообщил об ошибке 117"},
      {{0, "Before executing this command, first select the Virtual Hub\n", ""},
       {},
       500,
       "VPN-сервер не выполнил команду"},
      {not_run(RunFailure::kTimedOut, "Timeout"), {}, 502, "VPN-сервер не ответил вовремя"},
      {not_run(RunFailure::kNotStarted, "Permission denied"),
       {},
       500,
       "Не удалось запустить утилиту vpncmd"},
      {not_run(RunFailure::kUnusable, "Invalid argument"),
       {},
       500,
       "Не удалось запустить утилиту vpncmd"},
      {{137, "", "", {}, RunFailure::kEnded}, {}, 500, "VPN-сервер не выполнил команду"},
  };
  for (const Case& c : cases) {
    const ApiError error = tool_failure(c.run, c.subject);
    EXPECT_EQ(c.status, error.status()) << c.detail;
    EXPECT_EQ(c.detail, error.detail()) << c.run.stdout_text;
  }
}

TEST(ToolFailureTest, ToolTextWithoutTheBanner) {
  const ApiError error =
      tool_failure(captured("user_create_existing"), {Target::kUser, "HUB2", "user1"});
  const std::string text = error.extra().at("tool_output");
  // The text must begin at the prompt of the first command, with the banner before it gone, and
  // keep the last prompt.
  EXPECT_TRUE(text.starts_with("VPN Server>Hub HUB2\n")) << text;
  EXPECT_TRUE(text.ends_with("already exists on the Virtual Hub.\nVPN Server/HUB2>")) << text;
  EXPECT_EQ(66, error.extra().at("error_code"));
  EXPECT_EQ("Permission denied",
            tool_failure(not_run(RunFailure::kNotStarted, "Permission denied"), {})
                .extra()
                .at("tool_output"));
  // The end of a long text, where the error stands.
  const std::string long_text(kToolOutputLength + 10, 'x');
  // 2000 + 10 characters and the final mark make 2011, so 11 must be dropped to meet the limit.
  EXPECT_EQ(kToolOutputLength, tool_output({1, long_text + "!", ""}).size());
}

}  // namespace
