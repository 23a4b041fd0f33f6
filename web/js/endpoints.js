// Addresses of the panel's JSON API, one function per path of the server's
// route table (src/host/routes.cc), in its order. Every name typed by the
// user or given by the server goes in as one encoded path segment.

import { seg } from './api.js';

export const setupStatus = () => '/api/setup-status';
export const setupInitialPassword = () => '/api/setup-initial-password';
export const login = () => '/api/login';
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
