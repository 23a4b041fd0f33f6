#include "manage/connection_pack.h"

#include <cctype>
#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "bridge/command_runner.h"
#include "bridge/output.h"
#include "bridge/tool_table.h"
#include "core/api_error.h"
#include "core/files.h"
#include "core/settings.h"
#include "core/text.h"
#include "manage/certificate_reading.h"
#include "manage/field_checks.h"
#include "manage/panel_file.h"
#include "manage/qr_code.h"
#include "manage/secure_nat.h"
#include "manage/server_cert.h"
#include "manage/tool_reading.h"
#include "manage/tool_run.h"
#include "manage/tool_workspace.h"

namespace {

constexpr std::size_t kMaxHostChars = 253;
constexpr ScriptValue kPublicHost{"Публичный адрес", kMaxHostChars, Quoting::kBare, true};
constexpr std::string_view kPackFile = "pack.zip";
constexpr std::string_view kCertFile = "server.cer";
constexpr std::size_t kMaxCertBytes = 64 * 1024;
// OpenVPN 2.6's own default list; the server's cipher goes after it.
constexpr std::string_view kClientCiphers = "AES-256-GCM:AES-128-GCM:CHACHA20-POLY1305";

std::mutex SETTINGS_MUTEX;

std::filesystem::path settings_file() { return BASE_DIR / kConnectionFileName; }

std::string stored_public_host() {
  std::lock_guard lock(SETTINGS_MUTEX);
  BodyJson file = load_panel_file(settings_file());
  auto it = file.find("public_host");
  return it != file.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Why `host` cannot be the address clients connect to (a Russian clause), or
// "" when it can: a DNS name of labels of 1 to 63 Latin letters, digits and
// inner hyphens, or a dotted IPv4 address. A name whose last label is all
// digits can only be an address: no top-level domain is a number.
std::string host_name_problem(std::string_view host) {
  constexpr const char* kAllowed =
      "имя узла или IPv4-адрес из латинских букв, цифр, точек и дефисов";
  if (host.empty() || host.size() > kMaxHostChars) return kAllowed;
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return kAllowed;
  std::string_view label;
  for (std::size_t from = 0;;) {
    const std::size_t dot = host.find('.', from);
    label = host.substr(from, dot == std::string_view::npos ? dot : dot - from);
    if (label.empty()) return "между точками должна быть хотя бы одна буква или цифра";
    if (label.size() > 63)
      return "часть имени между точками — не больше 63 символов, а в ней " +
             std::to_string(label.size());
    if (label.front() == '-' || label.back() == '-')
      return "часть имени не может начинаться или кончаться дефисом";
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  if (all_digits(label) && !parse_ipv4(host))
    return std::string(host) + " — не IPv4-адрес: ожидаются четыре числа от 0 до 255 через точку";
  return "";
}

bool is_host_name(std::string_view host) { return host_name_problem(host).empty(); }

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
  bool dhcp_by_secure_nat = false;
  bool local_bridge = false;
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
                                      "ProtoOptionsGet SSTP\nIPsecGet\nDynamicDnsGetStatus\n"
                                      "StatusGet\nDhcpGet\nBridgeList"),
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
  const Json nat = secure_nat_record(hub, read);
  facts.dhcp_by_secure_nat = nat["enabled"] == true && nat["dhcp"]["enabled"] == true;
  facts.local_bridge = nat["local_bridge"] == true;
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

// The name as "verify-x509-name" takes it, quoted when it holds more than
// letters, digits and ".-_*"; empty when it cannot be written safely.
std::string profile_name(std::string_view name) {
  bool plain = !name.empty();
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\' || c == '\'') return "";
    if (!std::isalnum(byte) && c != '.' && c != '-' && c != '_' && c != '*') plain = false;
  }
  return plain || name.empty() ? std::string(name) : "\"" + std::string(name) + "\"";
}

struct ProfileSource {
  std::string sample;
  std::optional<CertificateFacts> certificate;
  // What issued the certificate, when a CA did (subject and issuer differ).
  std::optional<IssuerChain> issuers;
};

// The tool writes the sample and the server's certificate into a private
// directory. A failed run ends the request through tool_failure; nullopt
// when the archive holds no remote-access profile.
std::optional<ProfileSource> make_profile_source() {
  ToolWorkspace workspace;
  const std::string script =
      "OpenVpnMakeConfig " + std::string(kPackFile) + "\nServerCertGet " + std::string(kCertFile);
  judged(workspace.run(script, kDefaultToolTimeout), script);
  std::optional<std::string> sample =
      read_remote_access_profile(path_text(workspace.path() / kPackFile));
  if (!sample) return std::nullopt;
  std::optional<std::string> cert = workspace.take(kCertFile, kMaxCertBytes);
  ProfileSource source{std::move(*sample), cert ? read_certificate_facts(*cert) : std::nullopt,
                       std::nullopt};
  if (source.certificate && source.certificate->subject != source.certificate->issuer)
    source.issuers = stored_issuers(source.certificate->sha256);
  return source;
}

// The warning of a profile that cannot check the server: a CA issued its
// certificate, and the profile lacks the CA's root.
Json profile_warning(const ProfileSource& source) {
  if (!source.issuers || source.issuers->reaches_root) return nullptr;
  return "Сертификат сервера выпущен центром сертификации (" + source.certificate->issuer +
         "), а корневого сертификата центра у панели нет: клиент OpenVPN не сможет проверить "
         "сервер. Загрузите сертификат сервера заново вместе с промежуточными и корневым "
         "сертификатами (в одном поле, сертификат сервера первым).";
}

// The client profile of `source` reaching the server at `host` through `endpoint`.
std::string profile_for(const ProfileSource& source, const std::string& host,
                        const OpenVpnEndpoint& endpoint, const std::string& sign_in_name) {
  ProfileSettings settings;
  settings.host = host;
  settings.port = endpoint.port;
  settings.proto = endpoint.proto;
  settings.sign_in_name = sign_in_name;
  if (source.certificate) {
    settings.server_name = profile_name(source.certificate->common_name);
    settings.tls_server = source.certificate->tls_server;
  }
  if (source.issuers) settings.ca_pem = source.issuers->pem;
  return client_profile(source.sample, settings);
}

// The warning of a pack whose hub gives clients no address.
Json dhcp_warning(const ServerFacts& facts, const std::string& hub) {
  if (facts.dhcp_by_secure_nat || facts.local_bridge) return nullptr;
  return "В хабе " + hub +
         " нет DHCP: клиенты OpenVPN и L2TP/IPsec войдут, но не получат адрес, и сервер их "
         "отключит. Включите в хабе SecureNAT с DHCP или локальный мост в сеть с DHCP-сервером.";
}

std::string filename_for(const HubUserPath& ref) {
  std::string name;
  for (char c : ref.username + "-" + ref.hub)
    name.push_back(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_');
  return name + ".ovpn";
}

}  // namespace

std::string client_profile(std::string_view sample, const ProfileSettings& settings) {
  const std::string remote = "remote " + settings.host + " " + std::to_string(settings.port) + "\n";
  const std::string proto = "proto " + settings.proto + "\n";
  std::string checks;
  if (settings.tls_server) checks += "remote-cert-tls server\n";
  if (!settings.server_name.empty())
    checks += "verify-x509-name " + settings.server_name + " name\n";
  std::string body;
  bool remote_done = false, proto_done = false, checks_done = false, in_ca = false;
  for (std::string_view line : lines(sample)) {
    const std::string_view text = trim(line);
    if (text.empty() || text.starts_with(";") || text.starts_with("#")) continue;
    const std::string_view word = text.substr(0, text.find_first_of(" \t"));
    if (in_ca) {
      if (text == "</ca>") {
        body += settings.ca_pem + "</ca>\n";
        in_ca = false;
      }
    } else if (word == "remote") {
      if (!remote_done) body += remote;
      remote_done = true;
    } else if (word == "proto") {
      if (!proto_done) body += proto;
      proto_done = true;
    } else if (word != "data-ciphers" && word != "remote-cert-tls" && word != "verify-x509-name") {
      // The checks go before the first inline block (<ca>), among the settings.
      if (text.starts_with("<") && !checks_done) {
        body += checks;
        checks_done = true;
      }
      body.append(text).push_back('\n');
      in_ca = text == "<ca>" && !settings.ca_pem.empty();
      // OpenVPN 2.4 knows no data-ciphers; told to pass over it, it connects
      // with the cipher line alone.
      if (word == "cipher" && text.size() > word.size())
        body += "ignore-unknown-option data-ciphers\ndata-ciphers " + std::string(kClientCiphers) +
                ":" + std::string(trim(text.substr(word.size()))) + "\n";
    }
  }
  if (!checks_done) body += checks;
  return "# Имя пользователя для входа: " + settings.sign_in_name + "\n" +
         (remote_done ? "" : remote) + (proto_done ? "" : proto) + body;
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
                  {"qr_svg", nullptr},        {"warning", nullptr}};
  if (facts.openvpn && !host.host.empty()) {
    if (std::optional<ProfileSource> source = make_profile_source()) {
      std::optional<std::string> qr = qr_svg(profile_for(*source, host.host, endpoint, name));
      if (qr) openvpn["qr_svg"] = *qr;
      openvpn["warning"] = profile_warning(*source);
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
            {"sstp", std::move(sstp)},
            {"dhcp",
             {{"secure_nat", facts.dhcp_by_secure_nat},
              {"local_bridge", facts.local_bridge},
              {"warning", dhcp_warning(facts, ref.hub)}}}}}};
}

Json get_openvpn_profile(const Request& request) {
  HubUserPath ref = hub_user_path(request);
  ServerFacts facts = read_facts(ref.hub, ref.username);
  if (!facts.openvpn) throw ApiError(409, "OpenVPN на сервере выключен");
  PublicHost host = public_host(facts);
  if (host.host.empty())
    throw ApiError(409,
                   "Публичный адрес сервера не известен: задайте его в настройках подключения");
  std::optional<ProfileSource> source = make_profile_source();
  if (!source) throw ApiError(502, "Сервер не создал файл настроек OpenVPN");
  return {{"success", true},
          {"filename", filename_for(ref)},
          {"content", profile_for(*source, host.host, openvpn_endpoint(facts),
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
  if (!host.empty()) {
    const std::string problem = host_name_problem(host);
    if (!problem.empty()) throw ApiError(400, "Поле «Публичный адрес»: " + problem);
  }
  {
    std::lock_guard lock(SETTINGS_MUTEX);
    BodyJson file = load_panel_file(settings_file());
    file["public_host"] = host;
    save_panel_file(settings_file(), file);
  }
  return {{"success", true}, {"message", "Настройки подключения сохранены"}, {"public_host", host}};
}
