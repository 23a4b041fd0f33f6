// Addresses of the panel's JSON API, one function per path of the server's
// route table (src/host/routes.cc), in its order. Every name typed by the
// user or given by the server goes in as one encoded path segment.

import { seg } from './api.js';

export const setupStatus = () => '/api/setup-status';
export const setupInitialPassword = () => '/api/setup-initial-password';
export const login = () => '/api/login';
export const logout = () => '/api/logout';
export const changePassword = () => '/api/system/change-password';
export const resetSettings = () => '/api/server/reset-settings';
export const statusInfo = () => '/api/softether/status-info';

export const hubs = () => '/api/softether/hubs';
export const hubOnline = (name) => `/api/softether/hubs/${seg(name)}/online`;
export const hubOffline = (name) => `/api/softether/hubs/${seg(name)}/offline`;
export const hubPassword = (name) => `/api/softether/hubs/${seg(name)}/password`;
export const hub = (name) => `/api/softether/hubs/${seg(name)}`;
export const hubSessionsDetail = (name) => `/api/softether/hubs/${seg(name)}/sessions/detail`;
export const hubUsers = (name) => `/api/softether/hubs/${seg(name)}/users`;
export const hubUserPassword = (hub, username) =>
  `/api/softether/hubs/${seg(hub)}/users/${seg(username)}/password`;
export const hubUser = (hub, username) => `/api/softether/hubs/${seg(hub)}/users/${seg(username)}`;
export const hubUserStates = (hub) => `/api/softether/hubs/${seg(hub)}/user-states`;
export const hubUserDisable = (hub, username) =>
  `/api/softether/hubs/${seg(hub)}/users/${seg(username)}/disable`;
export const hubUserEnable = (hub, username) =>
  `/api/softether/hubs/${seg(hub)}/users/${seg(username)}/enable`;
export const hubUserQuota = (hub, username) =>
  `/api/softether/hubs/${seg(hub)}/users/${seg(username)}/quota`;
export const hubUserQuotaReset = (hub, username) =>
  `/api/softether/hubs/${seg(hub)}/users/${seg(username)}/quota/reset`;
export const hubUserConnectionPack = (hub, username) =>
  `/api/softether/hubs/${seg(hub)}/users/${seg(username)}/connection-pack`;
export const hubUserOpenvpnProfile = (hub, username) =>
  `/api/softether/hubs/${seg(hub)}/users/${seg(username)}/openvpn-profile`;
export const connectionSettings = () => '/api/softether/connection-settings';
export const hubSession = (hub, session) =>
  `/api/softether/hubs/${seg(hub)}/sessions/${seg(session)}`;
export const hubGroups = (hub) => `/api/softether/hubs/${seg(hub)}/groups`;
export const hubGroup = (hub, group) => `/api/softether/hubs/${seg(hub)}/groups/${seg(group)}`;
export const hubGroupMembers = (hub, group) =>
  `/api/softether/hubs/${seg(hub)}/groups/${seg(group)}/members`;
export const hubGroupMember = (hub, group, username) =>
  `/api/softether/hubs/${seg(hub)}/groups/${seg(group)}/members/${seg(username)}`;
export const hubSettings = (hub) => `/api/softether/hubs/${seg(hub)}/settings`;
export const hubSecureNat = (hub) => `/api/softether/hubs/${seg(hub)}/securenat`;
export const hubSecureNatEnable = (hub) => `/api/softether/hubs/${seg(hub)}/securenat/enable`;
export const hubSecureNatDisable = (hub) => `/api/softether/hubs/${seg(hub)}/securenat/disable`;
export const hubSecureNatHost = (hub) => `/api/softether/hubs/${seg(hub)}/securenat/host`;
export const hubSecureNatDhcp = (hub) => `/api/softether/hubs/${seg(hub)}/securenat/dhcp`;

export const azure = () => '/api/softether/azure';
export const azureEnable = () => '/api/softether/azure/enable';
export const azureDisable = () => '/api/softether/azure/disable';
export const ddns = () => '/api/softether/ddns';
export const ddnsCheckHostname = () => '/api/softether/ddns/check_hostname';
export const ddnsSetHostname = () => '/api/softether/ddns/set_hostname';

export const bridges = () => '/api/softether/bridge';
export const bridgeDevices = () => '/api/softether/bridge/devices';
export const bridge = (hub, iface) => `/api/softether/bridge/${seg(hub)}/${seg(iface)}`;

export const hubCascades = (hub) => `/api/softether/cascade/${seg(hub)}`;
export const cascades = () => '/api/softether/cascade';
export const cascade = (hub, name) => `/api/softether/cascade/${seg(hub)}/${seg(name)}`;
export const cascadeStart = (hub, name) => `/api/softether/cascade/${seg(hub)}/${seg(name)}/start`;
export const cascadeStop = (hub, name) => `/api/softether/cascade/${seg(hub)}/${seg(name)}/stop`;

export const adminIp = () => '/api/softether/admin-ip';
export const protocols = () => '/api/softether/protocols';
export const protocolIpsec = () => '/api/softether/protocols/ipsec';
export const protocol = (name) => `/api/softether/protocols/${seg(name)}`;
export const udpPorts = () => '/api/softether/ports/udp';
export const listeners = () => '/api/softether/listeners';
export const listenerEnable = (port) => `/api/softether/listeners/${seg(port)}/enable`;
export const listenerDisable = (port) => `/api/softether/listeners/${seg(port)}/disable`;
export const listener = (port) => `/api/softether/listeners/${seg(port)}`;
export const serverCert = () => '/api/softether/server-cert';
export const serverCertRegenerate = () => '/api/softether/server-cert/regenerate';
export const snapshots = () => '/api/softether/snapshots';
export const snapshot = (id) => `/api/softether/snapshots/${seg(id)}`;
export const snapshotDiff = (id, other) => `/api/softether/snapshots/${seg(id)}/diff/${seg(other)}`;
export const snapshotRestore = (id) => `/api/softether/snapshots/${seg(id)}/restore`;
export const logs = () => '/api/softether/logs';
export const logFile = (name) => `/api/softether/logs/${seg(name)}`;
export const serverLog = () => '/api/softether/server-log';
export const hubSecurityLog = (hub) => `/api/softether/hubs/${seg(hub)}/security-log`;
export const userConnections = (hub, username) =>
  `/api/softether/hubs/${seg(hub)}/users/${seg(username)}/connections`;
