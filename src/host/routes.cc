#include "host/routes.h"

#include "access/factory_reset.h"
#include "access/password_change.h"
#include "access/setup.h"
#include "manage/admin_ip.h"
#include "manage/azure_ddns.h"
#include "manage/cascades.h"
#include "manage/config_snapshots.h"
#include "manage/connection_pack.h"
#include "manage/groups.h"
#include "manage/hub_settings.h"
#include "manage/hubs.h"
#include "manage/local_bridges.h"
#include "manage/protocols.h"
#include "manage/quotas.h"
#include "manage/secure_nat.h"
#include "manage/server_cert.h"
#include "manage/server_logs.h"
#include "manage/server_status.h"
#include "manage/users.h"
#include "manage/vpn_sessions.h"

namespace {

constexpr bool kOpen = false;
constexpr bool kSession = true;
constexpr std::size_t kOpenBody = kOpenBodyBytes;
constexpr std::size_t kAnyBody = kDefaultBodyBytes;
constexpr bool kEmptyAnswer = true;

}  // namespace

// clang-format off
constinit const std::array<PathPlaceholder, kPathPlaceholderCount> PATH_PLACEHOLDERS = {{
  {"hub_name",     "Имя хаба",            &kHubName},
  {"hub",          "Имя хаба",            &kHubName},
  {"username",     "Имя пользователя",    &kUserName},
  {"group_name",   "Имя группы",          &kGroupName},
  {"session_name", "Имя сеанса",          &kSessionName},
  {"conn_name",    "Имя соединения",      &kCascadeName},
  {"interface",    "Сетевое устройство",  &kBridgeDevice},
  {"port",         "TCP-порт",            nullptr, kMinPort, kMaxPort, "TCP-порт должен быть целым числом от 1 до 65535"},
  {"protocol",     "Протокол: openvpn или sstp", nullptr, 0, 0, {}, check_protocol_name},
  {"id",           "Снимок",              nullptr, 0, 0, {}, check_snapshot_id},
  {"other",        "Снимок или current (работающая конфигурация)", nullptr, 0, 0, {}, check_snapshot_or_current},
  {"name",         "Имя файла журнала",   nullptr, 0, 0, {}, check_log_file_name},
}};

constinit const std::array<Route, kApiRouteCount> API_ROUTES = {{
  // Signing in and the panel's own password (access/setup, access/password_change, manage/config_snapshots)
  {"GET",    "/api/setup-status",                                       get_setup_status,              kOpen,    nullptr,                kOpenBody},
  {"POST",   "/api/setup-initial-password",                             setup_initial_password,        kOpen,    &INITIAL_SETUP_REQUEST, kOpenBody},
  {"POST",   "/api/login",                                              login,                         kOpen,    &LOGIN_REQUEST,         kOpenBody},
  {"POST",   "/api/logout",                                             logout,                        kSession, nullptr,                kAnyBody, kEmptyAnswer},
  {"POST",   "/api/system/change-password",                             change_system_password,        kSession, &CHANGE_PASSWORD_REQUEST},
  {"POST",   "/api/server/reset-settings",                              reset_keeping_snapshot,        kSession, nullptr},
  // The server's status (manage/server_status)
  {"GET",    "/api/softether/status-info",                              get_server_status_info,        kSession, nullptr},
  // Hubs (manage/hubs)
  {"GET",    "/api/softether/hubs",                                     get_hubs,                      kSession, nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/online",                   set_hub_online,                kSession, nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/offline",                  set_hub_offline,               kSession, nullptr},
  {"PUT",    "/api/softether/hubs/{hub_name}/password",                 set_hub_password,              kSession, &HUB_PASSWORD},
  {"POST",   "/api/softether/hubs",                                     create_hub,                    kSession, &NEW_HUB},
  {"DELETE", "/api/softether/hubs/{hub_name}",                          delete_hub,                    kSession, nullptr},
  // A hub's VPN sessions (manage/vpn_sessions)
  {"GET",    "/api/softether/hubs/{hub_name}/sessions/detail",          get_hub_sessions_detail,       kSession, nullptr},
  // Users (manage/users)
  {"GET",    "/api/softether/hubs/{hub_name}/users",                    get_hub_users,                 kSession, nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/users",                    create_user,                   kSession, &NEW_USER},
  {"PUT",    "/api/softether/hubs/{hub_name}/users/{username}/password", set_user_password,            kSession, &USER_PASSWORD},
  {"DELETE", "/api/softether/hubs/{hub_name}/users/{username}",         delete_user,                   kSession, nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/user-states",              get_user_states,               kSession, nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/users/{username}",         get_user_detail,               kSession, nullptr},
  {"PUT",    "/api/softether/hubs/{hub_name}/users/{username}",         update_user,                   kSession, &USER_CHANGE},
  {"POST",   "/api/softether/hubs/{hub_name}/users/{username}/disable", disable_user,                  kSession, nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/users/{username}/enable",  enable_user,                   kSession, nullptr},
  // Traffic quotas (manage/quotas)
  {"GET",    "/api/softether/hubs/{hub_name}/users/{username}/quota",   get_user_quota,                kSession, nullptr},
  {"PUT",    "/api/softether/hubs/{hub_name}/users/{username}/quota",   set_user_quota,                kSession, &QUOTA},
  {"DELETE", "/api/softether/hubs/{hub_name}/users/{username}/quota",   delete_user_quota,             kSession, nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/users/{username}/quota/reset", reset_user_quota,          kSession, nullptr},
  // Connection packs (manage/connection_pack)
  {"GET",    "/api/softether/hubs/{hub_name}/users/{username}/connection-pack", get_connection_pack,   kSession, nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/users/{username}/openvpn-profile", get_openvpn_profile,   kSession, nullptr},
  {"GET",    "/api/softether/connection-settings",                      get_connection_settings,       kSession, nullptr},
  {"PUT",    "/api/softether/connection-settings",                      set_connection_settings,       kSession, &CONNECTION_SETTINGS},
  // One VPN session (manage/vpn_sessions)
  {"GET",    "/api/softether/hubs/{hub_name}/sessions/{session_name}",  get_session_detail,            kSession, nullptr},
  {"DELETE", "/api/softether/hubs/{hub_name}/sessions/{session_name}",  disconnect_session,            kSession, nullptr},
  // Groups (manage/groups)
  {"GET",    "/api/softether/hubs/{hub_name}/groups",                   get_groups,                    kSession, nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/groups",                   create_group,                  kSession, &NEW_GROUP},
  {"GET",    "/api/softether/hubs/{hub_name}/groups/{group_name}",      get_group,                     kSession, nullptr},
  {"PUT",    "/api/softether/hubs/{hub_name}/groups/{group_name}",      update_group,                  kSession, &GROUP_CHANGE},
  {"DELETE", "/api/softether/hubs/{hub_name}/groups/{group_name}",      delete_group,                  kSession, nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/groups/{group_name}/members", add_group_member,           kSession, &GROUP_MEMBER},
  {"DELETE", "/api/softether/hubs/{hub_name}/groups/{group_name}/members/{username}", remove_group_member, kSession, nullptr},
  // A hub's settings (manage/hub_settings)
  {"GET",    "/api/softether/hubs/{hub_name}/settings",                 get_hub_settings,              kSession, nullptr},
  {"PUT",    "/api/softether/hubs/{hub_name}/settings",                 update_hub_settings,           kSession, &HUB_SETTINGS},
  // SecureNAT (manage/secure_nat)
  {"GET",    "/api/softether/hubs/{hub_name}/securenat",                get_secure_nat,                kSession, nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/securenat/enable",         enable_secure_nat,             kSession, nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/securenat/disable",        disable_secure_nat,            kSession, nullptr},
  {"PUT",    "/api/softether/hubs/{hub_name}/securenat/host",           set_secure_nat_host,           kSession, &SECURE_NAT_HOST},
  {"PUT",    "/api/softether/hubs/{hub_name}/securenat/dhcp",           set_secure_nat_dhcp,           kSession, &DHCP_SETTINGS},
  // VPN Azure and dynamic DNS (manage/azure_ddns)
  {"GET",    "/api/softether/azure",                                    get_azure_status,              kSession, nullptr},
  {"POST",   "/api/softether/azure/enable",                             enable_azure,                  kSession, nullptr},
  {"POST",   "/api/softether/azure/disable",                            disable_azure,                 kSession, nullptr},
  {"GET",    "/api/softether/ddns",                                     get_ddns_status,               kSession, nullptr},
  {"POST",   "/api/softether/ddns/check_hostname",                      check_ddns_hostname,           kSession, &DDNS_SETTINGS},
  {"POST",   "/api/softether/ddns/set_hostname",                        set_ddns_hostname,             kSession, &DDNS_SETTINGS},
  // Local bridges (manage/local_bridges)
  {"GET",    "/api/softether/bridge",                                   get_local_bridges,             kSession, nullptr},
  {"GET",    "/api/softether/bridge/devices",                           get_bridge_devices,            kSession, nullptr},
  {"POST",   "/api/softether/bridge",                                   create_local_bridge,           kSession, &LOCAL_BRIDGE},
  {"DELETE", "/api/softether/bridge/{hub}/{interface}",                 delete_local_bridge,           kSession, nullptr},
  // Cascade connections (manage/cascades)
  {"GET",    "/api/softether/cascade/{hub_name}",                       get_cascade_connections,       kSession, nullptr},
  {"POST",   "/api/softether/cascade",                                  create_cascade_connection,     kSession, &CASCADE_CONNECTION},
  {"PUT",    "/api/softether/cascade/{hub_name}/{conn_name}",           update_cascade_connection,     kSession, &CASCADE_CONNECTION},
  {"POST",   "/api/softether/cascade/{hub_name}/{conn_name}/start",     start_cascade_connection,      kSession, nullptr},
  {"POST",   "/api/softether/cascade/{hub_name}/{conn_name}/stop",      stop_cascade_connection,       kSession, nullptr},
  {"GET",    "/api/softether/cascade/{hub_name}/{conn_name}",           get_cascade_connection_detail, kSession, nullptr},
  {"DELETE", "/api/softether/cascade/{hub_name}/{conn_name}",           delete_cascade_connection,     kSession, nullptr},
  // The server's management addresses (manage/admin_ip)
  {"GET",    "/api/softether/admin-ip",                                 get_admin_ip,                  kSession, nullptr},
  {"PUT",    "/api/softether/admin-ip",                                 set_admin_ip,                  kSession, &ADMIN_IP_SETTINGS},
  // Protocols, UDP ports and TCP listeners (manage/protocols)
  {"GET",    "/api/softether/protocols",                                get_protocols,                 kSession, nullptr},
  {"PUT",    "/api/softether/protocols/ipsec",                          set_ipsec,                     kSession, &IPSEC_SETTINGS},
  {"PUT",    "/api/softether/protocols/{protocol}",                     set_protocol_enabled,          kSession, &PROTOCOL_SWITCH},
  {"PUT",    "/api/softether/ports/udp",                                set_udp_ports,                 kSession, &UDP_PORTS},
  {"GET",    "/api/softether/listeners",                                get_listeners,                 kSession, nullptr},
  {"POST",   "/api/softether/listeners",                                create_listener,               kSession, &LISTENER},
  {"POST",   "/api/softether/listeners/{port}/enable",                  enable_listener,               kSession, nullptr},
  {"POST",   "/api/softether/listeners/{port}/disable",                 disable_listener,              kSession, nullptr},
  {"DELETE", "/api/softether/listeners/{port}",                         delete_listener,               kSession, nullptr},
  // The server certificate (manage/server_cert)
  {"GET",    "/api/softether/server-cert",                              get_server_cert,               kSession, nullptr},
  {"POST",   "/api/softether/server-cert/regenerate",                   regenerate_server_cert,        kSession, &CERT_REGENERATION},
  {"POST",   "/api/softether/server-cert",                              import_server_cert,            kSession, &CERT_IMPORT},
  // Configuration snapshots (manage/config_snapshots)
  {"GET",    "/api/softether/snapshots",                                get_snapshots,                 kSession, nullptr},
  {"POST",   "/api/softether/snapshots",                                create_snapshot,               kSession, &SNAPSHOT_REQUEST},
  {"GET",    "/api/softether/snapshots/{id}",                           get_snapshot,                  kSession, nullptr},
  {"DELETE", "/api/softether/snapshots/{id}",                           delete_snapshot,               kSession, nullptr},
  {"GET",    "/api/softether/snapshots/{id}/diff/{other}",              diff_snapshots,                kSession, nullptr},
  {"POST",   "/api/softether/snapshots/{id}/restore",                   restore_snapshot,              kSession, &RESTORE_CONFIRMATION},
  // Logs (manage/server_logs)
  {"GET",    "/api/softether/logs",                                     get_log_files,                 kSession, nullptr},
  {"GET",    "/api/softether/logs/{name}",                              get_log_file,                  kSession, nullptr},
  {"GET",    "/api/softether/server-log",                               get_server_log,                kSession, nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/security-log",             get_hub_security_log,          kSession, nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/users/{username}/connections", get_user_connections,      kSession, nullptr},
}};
// clang-format on
