#pragma once

#include "bridge/body_types.h"
#include "core/request.h"

// The body of change_system_password.
extern const BodyType CHANGE_PASSWORD_REQUEST;

// POST /api/system/change-password (ChangePasswordRequest): sets the new
// password on the VPN server (with the current password, then with the empty
// one), verifies it with a sign-in, stores it, and ends every session but the
// caller's. Waits for PASSWORD_FLOWS (wait_for_password_flows: 401 when the
// session ended meanwhile). The new password is written to the credential
// file as pending before the server changes (settle_pending_password).
// 429 with Retry-After while the client must wait (SIGN_INS); 409 when no
// password is stored (nothing to check the current one against); 400 for a
// new password shorter than 8 characters or longer than 255 bytes, a wrong
// current one (also one that may not stand on the tool's argument list, which
// then reaches no run), a new one refused by check_script_value
// (kNewAdminPassword) or one the credential file cannot hold. A wrong current
// password counts as a failed sign-in of the client and of the session: the
// PanelSessionTable::kWrongPasswordsPerSession-th ends the session, answered
// 401. 500 when the credential file cannot be written (found out before the
// server changes; should the save still fail, the server is set back to the
// old password) or the verification fails.
Json change_system_password(const Request& request);

// Settles a change that a crash interrupted, at start: when the credential
// file holds a pending password, signs in with it and, should the server
// refuse it, with the stored one; the pending one the server takes becomes
// the stored password, and a stored one it takes drops the pending entry.
// When it takes neither (it may not be up yet) the file stays as it is for
// the next start. Logs what it found, never a password. Runs under
// PASSWORD_FLOWS; never throws.
void settle_pending_password();
