#pragma once

#include "bridge/body_types.h"
#include "core/request.h"

// The body of change_system_password.
extern const BodyType CHANGE_PASSWORD_REQUEST;

// POST /api/system/change-password (ChangePasswordRequest): sets the new
// password on the VPN server (with the current password, then with the empty
// one), verifies it with a sign-in, stores it, and ends every session but the
// caller's. Runs under PASSWORD_FLOWS. 400 for a new password shorter than 8
// characters or longer than 255 bytes, a wrong current one (also one that may
// not stand on the tool's argument list, which then reaches no run), a new
// one refused by check_script_value (kNewAdminPassword) or one the credential file cannot hold;
// 500 when the credential file cannot be written (found out before the server
// changes; should the save still fail, the server is set back to the old
// password) or the verification fails.
Json change_system_password(const Request& request);
