#pragma once

#include "host/request.h"

// POST /api/server/reset-settings: stops the VPN server, deletes its
// configuration and the credential file, starts it again and ends every
// session. Always {success: true, message, steps, errors}.
Json reset_server_settings(const Request& request);
