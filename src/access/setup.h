#pragma once

#include "host/request.h"

// GET /api/setup-status: {is_initialized, needs_password_setup}. Never fails.
Json get_setup_status(const Request& request);

// POST /api/setup-initial-password (InitialSetupRequest): sets the first
// password on the VPN server, stores it, gives {success, session}.
// 403 when a password is stored, 400 for a short or refused password, 500 when
// the tool does not confirm.
Json setup_initial_password(const Request& request);

// POST /api/login (LoginRequest): gives {success, session} or 401.
Json login(const Request& request);
