// The whole way of a request without a socket: raw bytes are read by the
// server's own request framing (read_request_bytes: its parser, limits and
// head checks), answered by dispatch() and written as the server writes them.
// Every "@TOKEN@" in the input stands for a valid session token.
//
// Properties: an answer, a refusal of the framing included, is always a valid
// status with the security headers and, when it is JSON, valid JSON whose
// failures hold only "detail"; no
// protected route answers 200 without the token; the content of the
// credential file never appears in an answer; and no request value changes
// the shape of a command script: every line the tool receives begins with a
// command of the route's own operation, and a "Hub" line names one hub.
//
// The tool is a script in BASE_DIR that records what it receives and prints
// it back with the success marker, so handlers read their own values as
// output without any VPN server; the factory reset (which stops services and
// deletes the VPN server's files) is never called.

#include <stdlib.h>

#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "access/factory_reset.h"
#include "access/panel_sessions.h"
#include "access/password_change.h"
#include "access/setup.h"
#include "core/settings.h"
#include "fuzz_check.h"
#include "host/dispatch.h"
#include "host/http_server.h"
#include "host/router.h"
#include "host/routes.h"
#include "manage/admin_ip.h"
#include "manage/azure_ddns.h"
#include "manage/cascades.h"
#include "manage/hubs.h"
#include "manage/local_bridges.h"
#include "manage/server_status.h"
#include "manage/users.h"
#include "manage/vpn_sessions.h"
#include "tool_output.h"

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;

constexpr std::string_view kSecret = "fuzz-secret-5be1c0";
constexpr std::string_view kTokenMark = "@TOKEN@";

struct Setup {
  fs::path base;
  fs::path scripts;
  std::string token;
};

// The commands each operation may send, by handler.
const std::map<Handler, std::set<std::string>>& commands() {
  static const std::map<Handler, std::set<std::string>> table = {
      {get_setup_status, {"ServerInfoGet"}},
      {setup_initial_password, {"ServerPasswordSet", "ServerInfoGet"}},
      {login, {"ServerInfoGet", "ServerPasswordSet"}},
      {logout, {}},
      {change_system_password, {"ServerPasswordSet", "ServerInfoGet"}},
      {get_server_status_info, {"ServerStatusGet", "ServerInfoGet"}},
      {get_hubs, {"HubList"}},
      {set_hub_online, {"Hub", "Online"}},
      {set_hub_offline, {"Hub", "Offline"}},
      {set_hub_password, {"Hub", "SetHubPassword"}},
      {create_hub, {"HubCreate"}},
      {delete_hub, {"HubDelete"}},
      {get_hub_sessions_detail, {"Hub", "SessionList"}},
      {get_hub_users, {"Hub", "UserList"}},
      {create_user, {"Hub", "UserCreate", "UserPasswordSet"}},
      {set_user_password, {"Hub", "UserPasswordSet"}},
      {delete_user, {"Hub", "UserDelete"}},
      {get_azure_status, {"VpnAzureGetStatus", "DynamicDnsGetStatus"}},
      {enable_azure, {"VpnAzureSetEnable"}},
      {disable_azure, {"VpnAzureSetEnable"}},
      {get_ddns_status, {"DynamicDnsGetStatus"}},
      {check_ddns_hostname, {"DynamicDnsGetStatus", "DynamicDnsSetHostname"}},
      {set_ddns_hostname, {"DynamicDnsSetHostname"}},
      {get_local_bridges, {"BridgeList"}},
      {get_bridge_devices, {"BridgeDeviceList"}},
      {create_local_bridge, {"BridgeCreate"}},
      {delete_local_bridge, {"BridgeDelete"}},
      {get_cascade_connections, {"Hub", "CascadeList", "CascadeGet"}},
      {create_cascade_connection, {"Hub", "CascadeCreate", "CascadePasswordSet"}},
      {update_cascade_connection,
       {"Hub", "CascadeSet", "CascadeUsernameSet", "CascadePasswordSet"}},
      {start_cascade_connection, {"Hub", "CascadeOnline"}},
      {stop_cascade_connection, {"Hub", "CascadeOffline"}},
      {get_cascade_connection_detail, {"Hub", "CascadeGet"}},
      {delete_cascade_connection, {"Hub", "CascadeDelete"}},
      {get_admin_ip, {}},
      {set_admin_ip, {"ServerInfoGet"}},
  };
  return table;
}

// Every line the tool received for `route`, the empty ones aside, begins
// with one of its operation's commands.
void check_scripts(const std::string& received, const Route* route) {
  std::size_t start = 0;
  for (std::size_t end; (end = received.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string_view line = std::string_view(received).substr(start, end - start);
    if (line.empty()) continue;
    FUZZ_CHECK(route != nullptr);
    const std::string_view command = line.substr(0, line.find(' '));
    FUZZ_CHECK(commands().at(route->handler.json).count(std::string(command)) == 1);
    if (command == "Hub") FUZZ_CHECK(line.find(' ', 4) == std::string_view::npos);
  }
  // Every script ends with the runner's final line feed.
  FUZZ_CHECK(start == received.size());
}

const Setup& setup() {
  static const Setup made = [] {
    std::string pattern = (fs::temp_directory_path() / "request-fuzz.XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    Setup s{fs::canonical(pattern), {}, {}};
    s.scripts = s.base / "scripts";
    set_base_dir(s.base);
    SOFTETHER_CONFIG_DIR = s.base / "softether";
    fs::create_directories(SOFTETHER_CONFIG_DIR);
    fs::create_directories(PUBLIC_DIR / "js");
    std::ofstream(PUBLIC_DIR / "index.html") << "<html>";
    std::ofstream(PUBLIC_DIR / "js" / "app.js") << "app";
    fs::create_symlink("../.env", PUBLIC_DIR / "env");
    // A one-off session per script, so every request's lines are its own.
    VPNCMD_SESSIONS = 0;
    // The tool's programming mode: the banner, a frame after sign-in, and for
    // each command its echo, the success marker and the frame again, the
    // prompt following the selected hub.
    std::ofstream(s.base / "vpncmd")
        << "#!/bin/sh\n"
           "printf 'Version 5.01 Build 9674   (English)\\r\\n\\r\\n'\n"
           "prompt='VPN Server>'\n"
           "printf '[PROMPT:0:%s]\\r\\n' \"$prompt\"\n"
           "while IFS= read -r line; do\n"
           "  printf '%s\\n' \"$line\" >> '"
        << s.scripts.string()
        << "'\n"
           "  case \"$line\" in\n"
           "    Hub) prompt='VPN Server>' ;;\n"
           "    'Hub '*) prompt=\"VPN Server/${line#Hub }>\" ;;\n"
           "  esac\n"
           "  printf '%s\\r\\nThe command completed successfully.\\r\\n\\r\\n[PROMPT:0:%s]\\r\\n' "
           "\"$line\" \"$prompt\"\n"
           "done\n";
    fs::permissions(s.base / "vpncmd", fs::perms::owner_all);
    s.token = create_session();
    std::atexit([] { fs::remove_all(setup().base); });
    return s;
  }();
  return made;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// The API route that `request` reaches, if any.
const Route* api_route(const HttpRequest& request) {
  static const Router router = [] {
    Router r;
    for (const Route& route : API_ROUTES) r.add(std::string(route.method), route.path);
    return r;
  }();
  const Router::Match match = router.match(request.method, request.target);
  return match.outcome == Router::Outcome::kMatched ? &API_ROUTES[match.route] : nullptr;
}

void check_written(HttpResponse response) {
  http::response<http::string_body> message;
  message.version(11);
  message.result(static_cast<unsigned>(response.status));
  for (auto& [name, value] : response.headers) message.insert(name, value);
  message.body() = std::move(response.body);
  message.prepare_payload();
  const std::string written = [&] {
    std::ostringstream out;
    out << message;
    return out.str();
  }();
  const std::string_view head = std::string_view(written).substr(0, written.find("\r\n\r\n"));
  // Every header line is one "name: value"; nothing in a value made a line.
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string_view line =
        head.substr(at + 2, next == std::string_view::npos ? next : next - at - 2);
    FUZZ_CHECK(line.find(": ") != std::string_view::npos);
    FUZZ_CHECK(line.find('\n') == std::string_view::npos &&
               line.find('\r') == std::string_view::npos);
    at = next;
  }
}

// What every answer must be, whoever gave it.
void check_answer(const HttpResponse& response) {
  FUZZ_CHECK(response.status >= 100 && response.status <= 599);
  FUZZ_CHECK(response.header("X-Content-Type-Options") == "nosniff");
  FUZZ_CHECK(response.header("X-Frame-Options") == "DENY");
  FUZZ_CHECK(response.header("Content-Security-Policy").has_value());
  // No origin is listed, so no answer may let another origin read it.
  FUZZ_CHECK(!response.header("Access-Control-Allow-Origin"));
  const std::optional<std::string> type = response.header("Content-Type");
  if (type == "application/json") {
    const Json body = Json::parse(response.body, nullptr, /*allow_exceptions=*/false);
    FUZZ_CHECK(!body.is_discarded());
    if (response.status >= 400) {
      // The detail (a sentence, or the list of a body's faults), and for a
      // tool's failure its code and its redacted text.
      FUZZ_CHECK(body.is_object() && body.contains("detail"));
      for (const auto& [key, value] : body.items())
        FUZZ_CHECK(key == "detail" || key == "tool_output" || key == "error_code");
    }
  }
  check_written(response);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Setup& s = setup();
  // A password change of an earlier input must not carry over.
  std::ofstream(ENV_FILE, std::ios::trunc) << "SERVER_PASSWORD=" << kSecret << "\n";
  const std::string raw(as_bytes(data, size));
  const bool has_token = raw.find(kTokenMark) != std::string::npos;
  RequestReading reading = read_request_bytes(replace_all(raw, kTokenMark, s.token), "127.0.0.1");
  if (reading.outcome == RequestReading::Outcome::kIncomplete) return 0;
  if (reading.outcome == RequestReading::Outcome::kRefused) {
    check_answer(reading.refusal);
    FUZZ_CHECK(reading.refusal.status >= 400);
    return 0;
  }
  const HttpRequest* request = &reading.request;
  const Route* route = api_route(*request);
  // The reset, and a sign-out of the shared session, would end the session
  // every later input signs in with.
  if (route && (route->handler.json == reset_server_settings || route->handler.json == logout))
    return 0;

  fs::remove(s.scripts);
  const HttpResponse response = dispatch(*request);
  if (fs::exists(s.scripts)) {
    std::ifstream in(s.scripts, std::ios::binary);
    check_scripts({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}, route);
  }
  check_answer(response);
  if (!has_token && route && route->needs_session && request->method != "OPTIONS")
    FUZZ_CHECK(response.status == 401);
  if (raw.find(kSecret) == std::string::npos)
    FUZZ_CHECK(response.body.find(kSecret) == std::string::npos);
  return 0;
}
