#pragma once

#include "core/request.h"

// POST /api/system/change-password (ChangePasswordRequest): sets the new
// password on the VPN server (with the current password, then with the empty
// one), verifies it with a sign-in, then stores it. Runs under PASSWORD_FLOWS;
// sessions are left alone. 400 for a short new password, a wrong current one,
// a new one refused by check_script_value (kNewAdminPassword) or one the credential file cannot
// hold; 500 when the verification fails; a failed save propagates.
Json change_system_password(const Request& request);
