#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/request.h"

// POST /api/server/reset-settings: stops the VPN server, deletes its
// configuration and the credential file, starts it again, ends every session
// and issues a new setup code, running no other password flow meanwhile
// (wait_for_password_flows: 401 when the caller's session ended while it
// waited). Goes through every step whatever fails; then {success: true,
// message, steps, errors}.
Json reset_server_settings(const Request& request);

// What the reset deletes; the service it stops and starts is the platform's
// (bridge/service_control.h), given 8 seconds for each step.
struct ResetPlaces {
  // The VPN server's configuration files, in the order tried; a relative
  // place lies in BASE_DIR.
  std::vector<std::filesystem::path> config_files;
};

// This platform's places (kVpnServerConfigPlaces). Read by every reset; set
// only before serving (tests point it at places of their own).
extern ResetPlaces RESET_PLACES;
