#pragma once

#include "core/request.h"

// GET /api/setup-status: {is_initialized, needs_password_setup}; setup is
// pending only while nothing is stored and the tool signs in with the empty
// password. Never fails.
Json get_setup_status(const Request& request);

// POST /api/setup-initial-password (InitialSetupRequest): sets the trimmed
// password on the VPN server, stores it, gives {success, session}. Runs under
// PASSWORD_FLOWS. 403 when a password is stored, 400 for a short or refused
// password, 500 when the tool does not confirm; a failed save propagates.
Json setup_initial_password(const Request& request);

// POST /api/login (LoginRequest): gives {success, session} or 401. With a
// password stored, compares with it and runs nothing; with none, under
// PASSWORD_FLOWS, tries the password on the VPN server (3 seconds) and stores
// it when the server takes it. A password that the credential file cannot
// hold (can_store_password) gets 401 without a run.
Json login(const Request& request);
