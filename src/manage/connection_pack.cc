#include "manage/connection_pack.h"

#include <cctype>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "access/admin_run.h"
#include "bridge/command_runner.h"
#include "bridge/output.h"
#include "bridge/tool_table.h"
#include "core/api_error.h"
#include "core/files.h"
#include "core/settings.h"
#include "core/text.h"
#include "manage/field_checks.h"
#include "manage/panel_file.h"
#include "manage/qr_code.h"
#include "manage/tool_reading.h"
#include "manage/tool_run.h"

namespace {

constexpr std::size_t kMaxHostChars = 253;
constexpr ScriptValue kPublicHost{"Публичный адрес", kMaxHostChars, Quoting::kBare, true};

std::mutex SETTINGS_MUTEX;

std::filesystem::path settings_file() { return BASE_DIR / kConnectionFileName; }

std::string stored_public_host() {
  std::lock_guard lock(SETTINGS_MUTEX);
  BodyJson file = load_panel_file(settings_file());
  auto it = file.find("public_host");
  return it != file.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A private directory for the tool's files, removed with everything in it;
// its path is empty when it could not be made.
class PrivateDir {
 public:
  PrivateDir() {
    try {
      path_ = path_text(
          make_private_directory(std::filesystem::temp_directory_path() / "tarnwick-pack-"));
    } catch (const std::exception&) {
    }
  }
  ~PrivateDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(text_path(path_), ignored);
  }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool is_host_name(std::string_view host) {
  if (host.empty() || host.size() > kMaxHostChars) return false;
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
  return host.front() != '-' && host.front() != '.';
}

// The value of option `name` in a ProtoOptionsGet table.
std::string proto_option(std::string_view text, std::string_view name) {
  for (const auto& row : table_rows(text))
    if (row.size() > 2 && row[0] == name) return row[2];
  return "";
}

struct ServerFacts {
  std::string ddns_name;
  std::vector<int> tcp_ports;  // listening, in listed order
  std::vector<int> udp_ports;
  bool openvpn = false;
  bool sstp = false;
  bool l2tp = false;
  std::string psk;
  std::string default_hub;
};

int pick(const std::vector<int>& ports, std::initializer_list<int> preferred) {
  for (int port : preferred)
    for (int listed : ports)
      if (listed == port) return port;
  return ports.empty() ? 0 : ports.front();
}

// One run: the user must exist, then the server-wide facts.
ServerFacts read_facts(const std::string& hub, const std::string& username) {
  const CommandResult read =
      run_or_fail(hub_script(hub, "UserGet " + username +
                                      "\nListenerList\nPortsUDPGet\nProtoOptionsGet OpenVPN\n"
                                      "ProtoOptionsGet SSTP\nIPsecGet\nDynamicDnsGetStatus"),
                  {Target::kUser, hub, username});
  ServerFacts facts;
  for (const auto& row : table_rows(command_text(read, "ListenerList"))) {
    if (row.size() < 2 || row[1] != "Listening" || !row[0].starts_with("TCP ")) continue;
    std::string port(trim(std::string_view(row[0]).substr(4)));
    if (all_digits(port) && port.size() <= 5)
      facts.tcp_ports.push_back(static_cast<int>(digits_or_zero(port)));
  }
  std::string udp = text_of(item_object(command_text(read, "PortsUDPGet")), "UDP ports");
  for (std::size_t at = 0; at < udp.size();) {
    std::size_t end = std::min(udp.find(',', at), udp.size());
    std::string port(trim(std::string_view(udp).substr(at, end - at)));
    if (all_digits(port) && port.size() <= 5)
      facts.udp_ports.push_back(static_cast<int>(digits_or_zero(port)));
    at = end + 1;
  }
  facts.openvpn = proto_option(command_text(read, "ProtoOptionsGet OpenVPN"), "Enabled") == "True";
  facts.sstp = proto_option(command_text(read, "ProtoOptionsGet SSTP"), "Enabled") == "True";
  Json ipsec = item_object(command_text(read, "IPsecGet"));
  facts.l2tp = text_of(ipsec, "L2TP over IPsec Server Function Enabled") == "Yes";
  facts.psk = text_of(ipsec, "IPsec Pre-Shared Key String");
  facts.default_hub = text_of(ipsec, "Name of Default Virtual Hub");
  std::string ddns = text_of(item_object(command_text(read, "DynamicDnsGetStatus")),
                             "Assigned Dynamic DNS Hostname (Full)");
  if (is_host_name(ddns)) facts.ddns_name = ddns;
  return facts;
}

struct PublicHost {
  std::string host;
  Json source;
};

PublicHost public_host(const ServerFacts& facts) {
  if (!facts.ddns_name.empty()) return {facts.ddns_name, "ddns"};
  std::string stored = stored_public_host();
  if (!stored.empty()) return {stored, "setting"};
  return {"", nullptr};
}

std::string sign_in_name(const ServerFacts& facts, const std::string& hub,
                         const std::string& username) {
  if (to_lower(hub) == to_lower(facts.default_hub)) return username;
  return username + "@" + hub;
}

struct OpenVpnEndpoint {
  int port = 0;
  std::string proto;
};

OpenVpnEndpoint openvpn_endpoint(const ServerFacts& facts) {
  if (!facts.udp_ports.empty()) return {pick(facts.udp_ports, {1194, 443}), "udp"};
  return {pick(facts.tcp_ports, {1194, 443}), "tcp"};
}

// The tool writes the sample into its working directory: a private one. A
// failed run ends the request through tool_failure; nullopt when the archive
// holds no remote-access profile.
std::optional<std::string> make_profile() {
  PrivateDir dir;
  if (dir.path().empty()) return std::nullopt;
  const std::string script = "OpenVpnMakeConfig pack.zip";
  judged(run_as_admin_in(dir.path(), script), script);
  return read_remote_access_profile(path_text(text_path(dir.path()) / "pack.zip"));
}

std::string filename_for(const HubUserPath& ref) {
  std::string name;
  for (char c : ref.username + "-" + ref.hub)
    name.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_');
  return name + ".ovpn";
}

}  // namespace

std::string rewrite_profile(std::string_view profile, std::string_view host, int port,
                            std::string_view proto, std::string_view sign_in_name) {
  std::string out = "# Имя пользователя для входа: " + std::string(sign_in_name) + "\n";
  bool remote_done = false, proto_done = false;
  std::string remote = "remote " + std::string(host) + " " + std::to_string(port);
  std::string proto_line = "proto " + std::string(proto);
  for (std::string_view line : lines(profile)) {
    std::string_view word = trim(line);
    if (word.starts_with("remote ") || word == "remote") {
      if (!remote_done) out += remote + "\n";
      remote_done = true;
      continue;
    }
    if (word.starts_with("proto ")) {
      if (!proto_done) out += proto_line + "\n";
      proto_done = true;
      continue;
    }
    out.append(line).push_back('\n');
  }
  while (out.ends_with("\n\n")) out.pop_back();
  if (!proto_done) out = proto_line + "\n" + out;
  if (!remote_done) out = remote + "\n" + out;
  return out;
}

std::string compact_profile(std::string_view profile) {
  std::string out;
  for (std::string_view line : lines(profile)) {
    std::string_view text = trim(line);
    if (text.empty() || text.starts_with(";") || text.starts_with("#")) continue;
    out.append(text).push_back('\n');
  }
  return out;
}

Json get_connection_pack(const Request& request) {
  HubUserPath ref = hub_user_path(request);
  ServerFacts facts = read_facts(ref.hub, ref.username);
  PublicHost host = public_host(facts);
  std::string name = sign_in_name(facts, ref.hub, ref.username);
  int softether_port = pick(facts.tcp_ports, {443, 992, 5555});
  Json host_json = host.host.empty() ? Json(nullptr) : Json(host.host);

  std::string softether_text = "Сервер: " + (host.host.empty() ? std::string("?") : host.host) +
                               ":" + std::to_string(softether_port) +
                               "\nВиртуальный хаб: " + ref.hub + "\nПользователь: " + ref.username +
                               "\n";
  std::optional<std::string> softether_qr =
      host.host.empty() ? std::nullopt : qr_svg(softether_text);
  Json softether = {{"enabled", !facts.tcp_ports.empty()},
                    {"host", host_json},
                    {"port", softether_port},
                    {"hub", ref.hub},
                    {"username", ref.username},
                    {"qr_svg", softether_qr ? Json(*softether_qr) : Json(nullptr)}};

  OpenVpnEndpoint endpoint = openvpn_endpoint(facts);
  Json openvpn = {{"enabled", facts.openvpn}, {"host", host_json}, {"port", endpoint.port},
                  {"proto", endpoint.proto},  {"username", name},  {"filename", filename_for(ref)},
                  {"qr_svg", nullptr}};
  if (facts.openvpn && !host.host.empty()) {
    if (std::optional<std::string> profile = make_profile()) {
      std::optional<std::string> qr = qr_svg(compact_profile(
          rewrite_profile(*profile, host.host, endpoint.port, endpoint.proto, name)));
      if (qr) openvpn["qr_svg"] = *qr;
    }
  }
  Json l2tp = {
      {"enabled", facts.l2tp}, {"host", host_json}, {"psk", facts.psk}, {"username", name}};
  Json sstp = {{"enabled", facts.sstp},
               {"host", host_json},
               {"port", pick(facts.tcp_ports, {443})},
               {"username", name},
               {"warning",
                "Имя узла должно совпадать с именем в сертификате сервера, иначе "
                "клиент Windows откажется подключаться"}};
  return {{"success", true},
          {"pack",
           {{"public_host", host_json},
            {"public_host_source", host.source},
            {"softether", std::move(softether)},
            {"openvpn", std::move(openvpn)},
            {"l2tp", std::move(l2tp)},
            {"sstp", std::move(sstp)}}}};
}

Json get_openvpn_profile(const Request& request) {
  HubUserPath ref = hub_user_path(request);
  ServerFacts facts = read_facts(ref.hub, ref.username);
  if (!facts.openvpn) throw ApiError(409, "OpenVPN на сервере выключен");
  PublicHost host = public_host(facts);
  if (host.host.empty())
    throw ApiError(409,
                   "Публичный адрес сервера не известен: задайте его в настройках подключения");
  std::optional<std::string> profile = make_profile();
  if (!profile) throw ApiError(502, "Сервер не создал файл настроек OpenVPN");
  OpenVpnEndpoint endpoint = openvpn_endpoint(facts);
  return {{"success", true},
          {"filename", filename_for(ref)},
          {"content", rewrite_profile(*profile, host.host, endpoint.port, endpoint.proto,
                                      sign_in_name(facts, ref.hub, ref.username))}};
}

Json get_connection_settings(const Request&) {
  return {{"success", true}, {"public_host", stored_public_host()}};
}

const BodyType CONNECTION_SETTINGS{
    "ConnectionSettings",
    {{"public_host", "Публичный адрес", FieldType::kText, Presence::kDefault, "", &kPublicHost}}};

Json set_connection_settings(const Request& request) {
  std::string host = request.body.at("public_host").get<std::string>();
  check_script_value(host, kPublicHost);
  if (!host.empty() && !is_host_name(host))
    throw ApiError(
        400,
        "Поле «Публичный адрес»: имя узла или IPv4-адрес из латинских букв, цифр, точек и дефисов");
  {
    std::lock_guard lock(SETTINGS_MUTEX);
    BodyJson file = load_panel_file(settings_file());
    file["public_host"] = host;
    save_panel_file(settings_file(), file);
  }
  return {{"success", true}, {"message", "Настройки подключения сохранены"}, {"public_host", host}};
}
