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
#include "manage/hub_users.h"
#include "manage/hubs.h"
#include "manage/local_bridges.h"
#include "manage/protocols.h"
#include "manage/quotas.h"
#include "manage/secure_nat.h"
#include "manage/server_cert.h"
#include "manage/server_logs.h"
#include "manage/server_status.h"
#include "manage/sessions.h"
#include "manage/users.h"

namespace {

constexpr bool kOpen = false;
constexpr bool kSession = true;
constexpr BodyKind kNone = BodyKind::kNone;
constexpr BodyKind kObject = BodyKind::kObject;
constexpr BodyKind kTyped = BodyKind::kTyped;
constexpr std::size_t kOpenBody = kOpenBodyBytes;
constexpr std::size_t kAnyBody = kDefaultBodyBytes;
constexpr bool kEmptyAnswer = true;

}  // namespace

// clang-format off
constinit const std::array<Route, kApiRouteCount> API_ROUTES = {{
  {"GET",    "/api/setup-status",                                       get_setup_status,              kOpen,    kNone,   nullptr,                kOpenBody},
  {"POST",   "/api/setup-initial-password",                             setup_initial_password,        kOpen,    kTyped,  &INITIAL_SETUP_REQUEST, kOpenBody},
  {"POST",   "/api/login",                                              login,                         kOpen,    kTyped,  &LOGIN_REQUEST,         kOpenBody},
  {"POST",   "/api/logout",                                             logout,                        kSession, kNone,   nullptr,                kAnyBody, kEmptyAnswer},
  {"POST",   "/api/system/change-password",                             change_system_password,        kSession, kTyped,  &CHANGE_PASSWORD_REQUEST},
  {"POST",   "/api/server/reset-settings",                              reset_keeping_snapshot,        kSession, kNone,   nullptr},
  {"GET",    "/api/softether/status-info",                              get_server_status_info,        kSession, kNone,   nullptr},
  {"GET",    "/api/softether/hubs",                                     get_hubs,                      kSession, kNone,   nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/online",                   set_hub_online,                kSession, kNone,   nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/offline",                  set_hub_offline,               kSession, kNone,   nullptr},
  {"PUT",    "/api/softether/hubs/{hub_name}/password",                 set_hub_password,              kSession, kObject, nullptr},
  {"POST",   "/api/softether/hubs",                                     create_hub,                    kSession, kObject, nullptr},
  {"DELETE", "/api/softether/hubs/{hub_name}",                          delete_hub,                    kSession, kNone,   nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/sessions/detail",          get_hub_sessions_detail,       kSession, kNone,   nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/users",                    get_hub_users,                 kSession, kNone,   nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/users",                    create_user,                   kSession, kObject, nullptr},
  {"PUT",    "/api/softether/hubs/{hub_name}/users/{username}/password", set_user_password,            kSession, kObject, nullptr},
  {"DELETE", "/api/softether/hubs/{hub_name}/users/{username}",         delete_user,                   kSession, kNone,   nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/user-states",              get_user_states,               kSession, kNone,   nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/users/{username}",         get_user_detail,               kSession, kNone,   nullptr},
  {"PUT",    "/api/softether/hubs/{hub_name}/users/{username}",         update_user,                   kSession, kObject, nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/users/{username}/disable", disable_user,                  kSession, kNone,   nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/users/{username}/enable",  enable_user,                   kSession, kNone,   nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/users/{username}/quota",   get_user_quota,                kSession, kNone,   nullptr},
  {"PUT",    "/api/softether/hubs/{hub_name}/users/{username}/quota",   set_user_quota,                kSession, kObject, nullptr},
  {"DELETE", "/api/softether/hubs/{hub_name}/users/{username}/quota",   delete_user_quota,             kSession, kNone,   nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/users/{username}/quota/reset", reset_user_quota,          kSession, kNone,   nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/users/{username}/connection-pack", get_connection_pack,   kSession, kNone,   nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/users/{username}/openvpn-profile", get_openvpn_profile,   kSession, kNone,   nullptr},
  {"GET",    "/api/softether/connection-settings",                      get_connection_settings,       kSession, kNone,   nullptr},
  {"PUT",    "/api/softether/connection-settings",                      set_connection_settings,       kSession, kObject, nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/sessions/{session_name}",  get_session_detail,            kSession, kNone,   nullptr},
  {"DELETE", "/api/softether/hubs/{hub_name}/sessions/{session_name}",  disconnect_session,            kSession, kNone,   nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/groups",                   get_groups,                    kSession, kNone,   nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/groups",                   create_group,                  kSession, kObject, nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/groups/{group_name}",      get_group,                     kSession, kNone,   nullptr},
  {"PUT",    "/api/softether/hubs/{hub_name}/groups/{group_name}",      update_group,                  kSession, kObject, nullptr},
  {"DELETE", "/api/softether/hubs/{hub_name}/groups/{group_name}",      delete_group,                  kSession, kNone,   nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/groups/{group_name}/members", add_group_member,           kSession, kObject, nullptr},
  {"DELETE", "/api/softether/hubs/{hub_name}/groups/{group_name}/members/{username}", remove_group_member, kSession, kNone, nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/settings",                 get_hub_settings,              kSession, kNone,   nullptr},
  {"PUT",    "/api/softether/hubs/{hub_name}/settings",                 update_hub_settings,           kSession, kObject, nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/securenat",                get_secure_nat,                kSession, kNone,   nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/securenat/enable",         enable_secure_nat,             kSession, kNone,   nullptr},
  {"POST",   "/api/softether/hubs/{hub_name}/securenat/disable",        disable_secure_nat,            kSession, kNone,   nullptr},
  {"PUT",    "/api/softether/hubs/{hub_name}/securenat/host",           set_secure_nat_host,           kSession, kObject, nullptr},
  {"PUT",    "/api/softether/hubs/{hub_name}/securenat/dhcp",           set_secure_nat_dhcp,           kSession, kObject, nullptr},
  {"GET",    "/api/softether/azure",                                    get_azure_status,              kSession, kNone,   nullptr},
  {"POST",   "/api/softether/azure/enable",                             enable_azure,                  kSession, kNone,   nullptr},
  {"POST",   "/api/softether/azure/disable",                            disable_azure,                 kSession, kNone,   nullptr},
  {"GET",    "/api/softether/ddns",                                     get_ddns_status,               kSession, kNone,   nullptr},
  {"POST",   "/api/softether/ddns/check_hostname",                      check_ddns_hostname,           kSession, kTyped,  &DDNS_SETTINGS},
  {"POST",   "/api/softether/ddns/set_hostname",                        set_ddns_hostname,             kSession, kTyped,  &DDNS_SETTINGS},
  {"GET",    "/api/softether/bridge",                                   get_local_bridges,             kSession, kNone,   nullptr},
  {"GET",    "/api/softether/bridge/devices",                           get_bridge_devices,            kSession, kNone,   nullptr},
  {"POST",   "/api/softether/bridge",                                   create_local_bridge,           kSession, kTyped,  &LOCAL_BRIDGE},
  {"DELETE", "/api/softether/bridge/{hub}/{interface}",                 delete_local_bridge,           kSession, kNone,   nullptr},
  {"GET",    "/api/softether/cascade/{hub_name}",                       get_cascade_connections,       kSession, kNone,   nullptr},
  {"POST",   "/api/softether/cascade",                                  create_cascade_connection,     kSession, kTyped,  &CASCADE_CONNECTION},
  {"PUT",    "/api/softether/cascade/{hub_name}/{conn_name}",           update_cascade_connection,     kSession, kTyped,  &CASCADE_CONNECTION},
  {"POST",   "/api/softether/cascade/{hub_name}/{conn_name}/start",     start_cascade_connection,      kSession, kNone,   nullptr},
  {"POST",   "/api/softether/cascade/{hub_name}/{conn_name}/stop",      stop_cascade_connection,       kSession, kNone,   nullptr},
  {"GET",    "/api/softether/cascade/{hub_name}/{conn_name}",           get_cascade_connection_detail, kSession, kNone,   nullptr},
  {"DELETE", "/api/softether/cascade/{hub_name}/{conn_name}",           delete_cascade_connection,     kSession, kNone,   nullptr},
  {"GET",    "/api/softether/admin-ip",                                 get_admin_ip,                  kSession, kNone,   nullptr},
  {"PUT",    "/api/softether/admin-ip",                                 set_admin_ip,                  kSession, kTyped,  &ADMIN_IP_SETTINGS},
  {"GET",    "/api/softether/protocols",                                get_protocols,                 kSession, kNone,   nullptr},
  {"PUT",    "/api/softether/protocols/ipsec",                          set_ipsec,                     kSession, kTyped,  &IPSEC_SETTINGS},
  {"PUT",    "/api/softether/protocols/{protocol}",                     set_protocol_enabled,          kSession, kTyped,  &PROTOCOL_SWITCH},
  {"PUT",    "/api/softether/ports/udp",                                set_udp_ports,                 kSession, kObject, nullptr},
  {"GET",    "/api/softether/listeners",                                get_listeners,                 kSession, kNone,   nullptr},
  {"POST",   "/api/softether/listeners",                                create_listener,               kSession, kTyped,  &LISTENER},
  {"POST",   "/api/softether/listeners/{port}/enable",                  enable_listener,               kSession, kNone,   nullptr},
  {"POST",   "/api/softether/listeners/{port}/disable",                 disable_listener,              kSession, kNone,   nullptr},
  {"DELETE", "/api/softether/listeners/{port}",                         delete_listener,               kSession, kNone,   nullptr},
  {"GET",    "/api/softether/server-cert",                              get_server_cert,               kSession, kNone,   nullptr},
  {"POST",   "/api/softether/server-cert/regenerate",                   regenerate_server_cert,        kSession, kTyped,  &CERT_REGENERATION},
  {"POST",   "/api/softether/server-cert",                              import_server_cert,            kSession, kTyped,  &CERT_IMPORT},
  {"GET",    "/api/softether/snapshots",                                get_snapshots,                 kSession, kNone,   nullptr},
  {"POST",   "/api/softether/snapshots",                                create_snapshot,               kSession, kTyped,  &SNAPSHOT_REQUEST},
  {"GET",    "/api/softether/snapshots/{id}",                           get_snapshot,                  kSession, kNone,   nullptr},
  {"GET",    "/api/softether/snapshots/{id}/diff/{other}",              diff_snapshots,                kSession, kNone,   nullptr},
  {"POST",   "/api/softether/snapshots/{id}/restore",                   restore_snapshot,              kSession, kTyped,  &RESTORE_CONFIRMATION},
  {"GET",    "/api/softether/logs",                                     get_log_files,                 kSession, kNone,   nullptr},
  {"GET",    "/api/softether/logs/{name}",                              get_log_file,                  kSession, kNone,   nullptr},
  {"GET",    "/api/softether/server-log",                               get_server_log,                kSession, kNone,   nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/security-log",             get_hub_security_log,          kSession, kNone,   nullptr},
  {"GET",    "/api/softether/hubs/{hub_name}/users/{username}/connections", get_user_connections,      kSession, kNone,   nullptr},
}};
// clang-format on
