// Every request value that the handlers write into a command script, over
// HTTP with the stand-in tool: values the tool would read as an option, as an
// empty answer to prompt for, or past its length limits are refused with a
// 400 that names the field, and no run starts.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/routes.h"
#include "support/http_test_server.h"
#include "support/tool_scenario.h"

namespace {

// Where a value goes in one request: into the path at "{v}", or into the
// body's field `field`.
struct Slot {
  const char* method;
  const char* target;
  const char* field;  // nullptr: the value goes into the path
  const char* label;
};

Json cascade_body() {
  return {{"name", "c1"},
          {"host", "vpn.example.org"},
          {"port", 443},
          {"username", "bob"},
          {"password", "pw1"},
          {"hub", "DEFAULT"},
          {"destination_hub", "HUB2"}};
}

Json body_for(const Slot& slot) {
  const std::string target = slot.target;
  if (target.find("/cascade") != std::string::npos) return cascade_body();
  if (target.find("/bridge") != std::string::npos)
    return {{"hub", "DEFAULT"}, {"interface", "eth0"}};
  if (target.find("/users") != std::string::npos)
    return {{"username", "alice"}, {"password", "pw"}};
  if (target.find("/password") != std::string::npos) return {{"password", "pw"}};
  if (target.find("/protocols/ipsec") != std::string::npos)
    return {{"psk", "key"}, {"default_hub", "DEFAULT"}};
  if (target.find("/server-cert") != std::string::npos) return {{"common_name", "vpn"}};
  return {{"name", "H1"}, {"password", "pw"}};
}

std::string percent_encoded(const std::string& value) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

HttpReply send_value(const HttpClient& http, const Slot& slot, const std::string& value) {
  std::string target = slot.target;
  const std::size_t at = target.find("{v}");
  if (slot.field == nullptr) target.replace(at, 3, percent_encoded(value));
  const bool has_body = std::string(slot.method) != "DELETE" && std::string(slot.method) != "GET" &&
                        target.find("/online") == std::string::npos &&
                        target.find("/start") == std::string::npos;
  if (!has_body) return http.request(slot.method, target);
  Json body = body_for(slot);
  if (slot.field != nullptr) body[slot.field] = value;
  return http.request(slot.method, target, body.dump());
}

// Every place a request value reaches a script from a signed-in route.
const Slot kSlots[] = {
    {"POST", "/api/softether/hubs", "name", "Имя хаба"},
    {"POST", "/api/softether/hubs", "password", "Пароль хаба"},
    {"POST", "/api/softether/hubs/{v}/online", nullptr, "Имя хаба"},
    {"DELETE", "/api/softether/hubs/{v}", nullptr, "Имя хаба"},
    {"PUT", "/api/softether/hubs/{v}/password", nullptr, "Имя хаба"},
    {"PUT", "/api/softether/hubs/H1/password", "password", "Пароль хаба"},
    {"GET", "/api/softether/hubs/{v}/users", nullptr, "Имя хаба"},
    {"GET", "/api/softether/hubs/{v}/sessions/detail", nullptr, "Имя хаба"},
    {"POST", "/api/softether/hubs/H1/users", "username", "Имя пользователя"},
    {"POST", "/api/softether/hubs/H1/users", "password", "Пароль пользователя"},
    {"PUT", "/api/softether/hubs/H1/users/{v}/password", nullptr, "Имя пользователя"},
    {"PUT", "/api/softether/hubs/H1/users/alice/password", "password", "Пароль пользователя"},
    {"DELETE", "/api/softether/hubs/H1/users/{v}", nullptr, "Имя пользователя"},
    {"POST", "/api/softether/cascade", "hub", "Имя хаба"},
    {"POST", "/api/softether/cascade", "name", "Имя соединения"},
    {"POST", "/api/softether/cascade", "host", "Сервер назначения"},
    {"POST", "/api/softether/cascade", "destination_hub", "Хаб назначения"},
    {"POST", "/api/softether/cascade", "username", "Пользователь на сервере назначения"},
    {"POST", "/api/softether/cascade", "password", "Пароль на сервере назначения"},
    {"PUT", "/api/softether/cascade/{v}/c1", nullptr, "Имя хаба"},
    {"PUT", "/api/softether/cascade/DEFAULT/{v}", nullptr, "Имя соединения"},
    {"PUT", "/api/softether/cascade/DEFAULT/c1", "host", "Сервер назначения"},
    {"PUT", "/api/softether/cascade/DEFAULT/c1", "destination_hub", "Хаб назначения"},
    {"PUT", "/api/softether/cascade/DEFAULT/c1", "username", "Пользователь на сервере назначения"},
    {"PUT", "/api/softether/cascade/DEFAULT/c1", "password", "Пароль на сервере назначения"},
    {"GET", "/api/softether/cascade/{v}", nullptr, "Имя хаба"},
    {"GET", "/api/softether/cascade/DEFAULT/{v}", nullptr, "Имя соединения"},
    {"POST", "/api/softether/cascade/DEFAULT/{v}/start", nullptr, "Имя соединения"},
    {"DELETE", "/api/softether/cascade/{v}/c1", nullptr, "Имя хаба"},
    {"POST", "/api/softether/bridge", "hub", "Имя хаба"},
    {"POST", "/api/softether/bridge", "interface", "Сетевое устройство"},
    {"DELETE", "/api/softether/bridge/{v}/eth0", nullptr, "Имя хаба"},
    {"DELETE", "/api/softether/bridge/DEFAULT/{v}", nullptr, "Сетевое устройство"},
    {"GET", "/api/softether/hubs/{v}/user-states", nullptr, "Имя хаба"},
    {"GET", "/api/softether/hubs/{v}/users/alice", nullptr, "Имя хаба"},
    {"GET", "/api/softether/hubs/H1/users/{v}", nullptr, "Имя пользователя"},
    {"PUT", "/api/softether/hubs/H1/users/alice", "group", "Группа"},
    {"POST", "/api/softether/hubs/H1/users", "group", "Группа"},
    {"GET", "/api/softether/hubs/H1/users/{v}/quota", nullptr, "Имя пользователя"},
    {"DELETE", "/api/softether/hubs/{v}/users/alice/quota", nullptr, "Имя хаба"},
    {"GET", "/api/softether/hubs/H1/users/{v}/connection-pack", nullptr, "Имя пользователя"},
    {"GET", "/api/softether/hubs/H1/users/{v}/openvpn-profile", nullptr, "Имя пользователя"},
    {"GET", "/api/softether/hubs/{v}/sessions/SID-A-1", nullptr, "Имя хаба"},
    {"GET", "/api/softether/hubs/H1/sessions/{v}", nullptr, "Имя сеанса"},
    {"DELETE", "/api/softether/hubs/H1/sessions/{v}", nullptr, "Имя сеанса"},
    {"GET", "/api/softether/hubs/{v}/groups", nullptr, "Имя хаба"},
    {"POST", "/api/softether/hubs/H1/groups", "name", "Имя группы"},
    {"GET", "/api/softether/hubs/H1/groups/{v}", nullptr, "Имя группы"},
    {"DELETE", "/api/softether/hubs/H1/groups/{v}", nullptr, "Имя группы"},
    {"POST", "/api/softether/hubs/H1/groups/g1/members", "username", "Имя пользователя"},
    {"DELETE", "/api/softether/hubs/H1/groups/g1/members/{v}", nullptr, "Имя пользователя"},
    {"GET", "/api/softether/hubs/{v}/settings", nullptr, "Имя хаба"},
    {"GET", "/api/softether/hubs/{v}/securenat", nullptr, "Имя хаба"},
    {"PUT", "/api/softether/protocols/ipsec", "psk", "Общий ключ (PSK)"},
    {"PUT", "/api/softether/protocols/ipsec", "default_hub", "Хаб по умолчанию"},
    {"GET", "/api/softether/hubs/{v}/security-log", nullptr, "Имя хаба"},
    {"GET", "/api/softether/hubs/{v}/users/alice/connections", nullptr, "Имя хаба"},
};

struct BadValue {
  std::string value;
  const char* reason;
};

const BadValue kBadValues[] = {
    {"   ", "значение не может быть пустым"},
    {"/PASSWORD:x", "значение не может начинаться с «/»"},
    {"/", "значение не может начинаться с «/»"},
    {std::string(256, 'a'), "не более 255 байт"},
    // The cap is in bytes: 128 Cyrillic letters are 256 of them.
    {[] {
       std::string text;
       for (int i = 0; i < 128; ++i) text += "я";
       return text;
     }(),
     "не более 255 байт"},
    // Names and free texts differ in the space, so the characters are
    // checked up to the list.
    {"a\"b", "недопустимые символы: нельзя "},
    {"a\x01"
     "b",
     "недопустимые символы: нельзя "},
};

class ScriptValuesHttpTest : public HttpServerTest {
 protected:
  void SetUp() override {
    store_password("secret");
    tool_.on_any().succeed();
  }

  ToolScenario tool_{base_dir()};
  HttpClient http_ = signed_in_client();
};

TEST_F(ScriptValuesHttpTest, RefusesEveryBadValueInEveryFieldRunningNothing) {
  for (const Slot& slot : kSlots) {
    for (const BadValue& bad : kBadValues) {
      SCOPED_TRACE(testing::Message()
                   << slot.method << " " << slot.target << " " << (slot.field ? slot.field : "path")
                   << " = " << bad.value.substr(0, 20));
      const HttpReply reply = send_value(http_, slot, bad.value);
      EXPECT_EQ(400, reply.status) << reply.body;
      const std::string expected = "Поле «" + std::string(slot.label) + "»: " + bad.reason;
      if (expected.ends_with(' '))
        EXPECT_TRUE(reply.detail().starts_with(expected) &&
                    reply.detail().ends_with("двойную кавычку (\") и управляющие символы"))
            << reply.detail();
      else
        EXPECT_EQ(expected, reply.detail());
    }
  }
  EXPECT_TRUE(tool_.runs().empty());
}

// A value each placeholder's kind takes, and those it refuses with the
// answer (each percent-encoded into the path: "/" goes as "%2F").
struct PlaceholderCase {
  const char* good;
  std::vector<std::string> bad;
  int status;
  std::string detail;
};

// Names that would leave the snapshots' or the logs' folder, or cut a name
// short where a file is opened.
std::vector<std::string> file_escapes(const std::string& good) {
  return {"..",
          ".",
          "../" + good,
          good + "/..",
          "/etc/passwd",
          "//etc/passwd",
          "C:\\Windows\\win.ini",
          "..\\" + good,
          std::string("\0", 1),
          good + std::string("\0", 1),
          good + std::string("\0", 1) + ".txt",
          "%2e%2e"};
}

PlaceholderCase placeholder_case(const PathPlaceholder& kind) {
  static const std::map<std::string_view, PlaceholderCase> kOthers = {
      {"port",
       {"443", {"65536", "0", "-1", "1x"}, 400, "TCP-порт должен быть целым числом от 1 до 65535"}},
      {"protocol", {"openvpn", {"pptp", ".."}, 404, "Неизвестный протокол"}},
      {"id",
       {"20260101-000000-000000", file_escapes("20260101-000000-000000"), 404, "Снимок не найден"}},
      {"other", {"current", file_escapes("20260101-000000-000000"), 404, "Снимок не найден"}},
      {"name",
       {"server_log/a.log",
        [] {
          std::vector<std::string> bad = file_escapes("server_log/a.log");
          for (const char* more : {"server_log/../../etc/a.log", "/server_log/a.log",
                                   "server_log//a.log", "server_log/./a.log"})
            bad.emplace_back(more);
          return bad;
        }(),
        400, "Недопустимое имя файла журнала"}},
  };
  if (kind.script_value)
    return {"SID-A-1",
            {"a\"b", "a\nb", "a\rb", std::string("a\0b", 3), "a\tb"},
            400,
            "Поле «" + std::string(kind.script_value->label) + "»: недопустимые символы: нельзя " +
                (kind.script_value->quoting == Quoting::kBare ? "пробел, " : "") +
                "двойную кавычку (\") и управляющие символы"};
  return kOthers.at(kind.name);
}

// `pattern` with each placeholder holding a value of its kind.
std::string good_target(const std::string& pattern) {
  std::string target;
  for (std::size_t at = 0; at < pattern.size();) {
    const std::size_t brace = pattern.find('{', at);
    target += pattern.substr(at, brace - at);
    if (brace == std::string::npos) break;
    const std::size_t close = pattern.find('}', brace);
    target += percent_encoded(
        placeholder_case(*find_placeholder(pattern.substr(brace + 1, close - brace - 1))).good);
    at = close + 1;
  }
  return target;
}

// Every placeholder of every route is held to its kind before the handler
// runs, whatever the handler itself would check: the snapshots' and the
// logs' names never leave their folders.
TEST_F(ScriptValuesHttpTest, RefusesABadPathValueOfEveryRouteRunningNothing) {
  for (const Route& route : API_ROUTES) {
    const std::string pattern(route.path);
    for (std::size_t open = pattern.find('{'); open != std::string::npos;
         open = pattern.find('{', open + 1)) {
      const std::size_t close = pattern.find('}', open);
      const PlaceholderCase expected =
          placeholder_case(*find_placeholder(pattern.substr(open + 1, close - open - 1)));
      for (const std::string& bad : expected.bad) {
        const std::string target = good_target(pattern.substr(0, open)) + percent_encoded(bad) +
                                   good_target(pattern.substr(close + 1));
        SCOPED_TRACE(std::string(route.method) + " " + target);
        const HttpReply reply = route.body ? http_.request(route.method, target, "{}")
                                           : http_.request(route.method, target);
        // A dot segment is the router's to refuse, before any placeholder.
        const bool dots = bad == "." || bad == "..";
        EXPECT_EQ(dots ? 400 : expected.status, reply.status) << reply.body;
        EXPECT_EQ(dots ? "Bad Request" : expected.detail, reply.detail());
      }
    }
  }
  EXPECT_TRUE(tool_.runs().empty());
}

// A body holding every declared field: texts as `text` (the other texts
// of a known form as that form), booleans true, integers and their lists
// at the least their range takes.
Json full_body(const BodyType& type, const std::string& text) {
  static const std::map<std::string_view, const char*> kForms = {
      {"ip", "192.168.30.1"},    {"mask", "255.255.255.0"},   {"start", "192.168.30.10"},
      {"end", "192.168.30.200"}, {"gateway", "192.168.30.1"}, {"dns", "192.168.30.1"},
      {"dns2", "192.168.30.2"},  {"period", "month"},         {"current_password", "secret"}};
  Json body = Json::object();
  for (const BodyField& field : type.fields) {
    switch (field.type) {
      case FieldType::kText:
      case FieldType::kTextOrNull: {
        const auto form = kForms.find(field.key);
        body[field.key] = form == kForms.end() ? text : form->second;
        break;
      }
      case FieldType::kBoolean:
        body[field.key] = true;
        break;
      case FieldType::kInteger:
        body[field.key] = field.range ? field.range->minimum : 1;
        break;
      case FieldType::kIntegerList:
        body[field.key] = Json::array({field.range ? field.range->minimum : 1});
        break;
    }
  }
  return body;
}

// Texts that would add a line of their own to a script, or cut a value
// short, were they written into it as sent: LF, CR and CR LF, NUL, and
// Unicode's own line breaks.
const std::string kInjected = "HubDelete TW_INJECTED";
const std::string kFramePayloads[] = {
    "x\n" + kInjected,     "x\r\n" + kInjected,
    "x\r" + kInjected,     std::string("x\0", 2) + kInjected,
    "x\u2028" + kInjected, "x\u0085" + kInjected,
};
// Command text without a line break: harmless as long as it stays one quoted
// value, or is refused where values are bare words.
const std::string kCommandPayloads[] = {kInjected, "x /CMD " + kInjected,
                                        "x\" /PASSWORD:TW_INJECTED"};

// Every text field of every route's body, whatever its handler: a line
// break or NUL never reaches the tool (the guard refuses it naming the field,
// or the handler has no use for the field), and command text never adds a
// line to a script or leaves its quotes.
TEST_F(ScriptValuesHttpTest, NoBodyTextOfAnyRouteFramesAScriptLine) {
  std::size_t refused = 0;
  for (const Route& route : API_ROUTES) {
    if (route.body == nullptr) continue;
    const std::string target = good_target(std::string(route.path));
    for (const BodyField& field : route.body->fields) {
      if (field.type != FieldType::kText && field.type != FieldType::kTextOrNull) continue;
      auto send = [&](const std::string& payload, bool frames) {
        SCOPED_TRACE(std::string(route.method) + " " + target + " " + field.key + " = " +
                     testing::PrintToString(payload));
        Json body = full_body(*route.body, "v1");
        body[field.key] = payload;
        tool_.clear_runs();
        const HttpReply reply = http_.request(route.method, target, body.dump());
        if (reply.status == 400 && reply.detail().starts_with("Поле «" + field.label + "»: "))
          ++refused;
        for (const std::string& command : tool_.commands()) {
          if (command.find("TW_INJECTED") == std::string::npos) continue;
          EXPECT_FALSE(frames) << command;
          EXPECT_FALSE(command.starts_with(kInjected)) << command;
          EXPECT_NE(std::string::npos, command.find('"' + payload + '"')) << command;
        }
      };
      for (const std::string& payload : kFramePayloads) send(payload, true);
      for (const std::string& payload : kCommandPayloads) send(payload, false);
    }
  }
  // Most texts are the guard's: the bodies above reached it.
  EXPECT_GT(refused, 200u);
}

// A value as long as the caps allow goes through.
TEST_F(ScriptValuesHttpTest, TakesValuesUpToTheCap) {
  const std::string longest(255, 'h');
  HttpReply reply = http_.post("/api/softether/hubs", {{"name", longest}, {"password", longest}});
  EXPECT_EQ(200, reply.status) << reply.body;
  reply = http_.post("/api/softether/bridge", {{"hub", "DEFAULT"}, {"interface", "a b"}});
  EXPECT_EQ(200, reply.status) << reply.body;
  const std::vector<std::string> commands = tool_.commands();
  ASSERT_EQ(3u, commands.size());
  EXPECT_EQ("HubCreate " + longest + " /PASSWORD:" + longest, commands[0]);
  EXPECT_EQ("BridgeList", commands[1]);
}

// Left empty, the user name would make the tool prompt for one and take the
// next script line, the password command, as its answer.
TEST_F(ScriptValuesHttpTest, CascadeUpdateRefusesAnEmptyUserName) {
  for (const char* name : {"", " ", "\u00a0"}) {
    Json body = cascade_body();
    body["username"] = name;
    const HttpReply reply = http_.put("/api/softether/cascade/DEFAULT/c1", body);
    EXPECT_EQ(400, reply.status) << reply.body;
    EXPECT_EQ("Поле «Пользователь на сервере назначения»: значение не может быть пустым",
              reply.detail());
  }
  EXPECT_TRUE(tool_.runs().empty());
}

// However the front end bounds bodies, a huge value never reaches a run.
TEST_F(ScriptValuesHttpTest, RefusesHugeValues) {
  const std::string huge(100'000, 'a');
  for (const Slot& slot : kSlots) {
    if (slot.field == nullptr) continue;
    const HttpReply reply = send_value(http_, slot, huge);
    EXPECT_TRUE(reply.status == 400 || reply.status == 413)
        << slot.method << " " << slot.target << " " << slot.field << ": " << reply.status;
  }
  const HttpReply ddns = http_.post("/api/softether/ddns/set_hostname", {{"hostname", huge}});
  EXPECT_TRUE(ddns.status == 400 || ddns.status == 413) << ddns.status;
  EXPECT_TRUE(tool_.runs().empty());
}

// The administrator's new password stands alone after ServerPasswordSet,
// where the tool would read a leading "/" as an option.
TEST_F(ScriptValuesHttpTest, RefusesNewAdministratorPasswordsTheToolWouldMisread) {
  const BadValue bad[] = {{"/PASSWORD:abcdefgh", "значение не может начинаться с «/»"},
                          {std::string(256, 'p'), "не более 255 байт"}};
  for (const BadValue& b : bad) {
    HttpReply reply = http_.post("/api/system/change-password",
                                 {{"current_password", "secret"}, {"new_password", b.value}});
    EXPECT_EQ(400, reply.status) << reply.body;
    EXPECT_EQ(std::string("Поле «Новый пароль»: ") + b.reason, reply.detail());
  }
  std::filesystem::remove(base_dir() / ".env");
  for (const BadValue& b : bad) {
    HttpReply reply = client().post("/api/setup-initial-password", {{"password", b.value}});
    EXPECT_EQ(400, reply.status) << reply.body;
    EXPECT_EQ(std::string("Поле «Новый пароль»: ") + b.reason, reply.detail());
  }
  EXPECT_TRUE(tool_.runs().empty());
}

TEST_F(ScriptValuesHttpTest, DescribesTheCapsInTheApi) {
  const Json description = client().get("/openapi.json").json();
  const Json& cascade = description["components"]["schemas"]["CascadeConnection"]["properties"];
  EXPECT_EQ(255, cascade["username"]["maxLength"]);
  EXPECT_EQ(1, cascade["username"]["minLength"]);
  EXPECT_EQ(65535, cascade["port"]["maximum"]);
  const Json& users = description["paths"]["/api/softether/hubs/{hub_name}/users/{username}"];
  for (const Json& parameter : users["delete"]["parameters"])
    EXPECT_EQ(255, parameter["schema"]["maxLength"]) << parameter["name"];
}

}  // namespace
