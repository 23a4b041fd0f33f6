#pragma once

#include "bridge/body_types.h"
#include "core/request.h"

// The first setup, the sign-in and the sign-out. Attempts are guarded by
// SIGN_INS: a client inside its wait gets 429 with Retry-After before anything
// is looked at; every failed sign-in and every wrong setup code counts, and is
// logged with the client's address (never the password). While no password is
// stored, setup and the sign-in that takes over the server's password need
// proof of control of the machine: a request from loopback, or the body field
// "setup_code" holding the setup code (403 without it or with a wrong one).
// These routes never wait for another password flow: while one runs they
// answer 503 with Retry-After.

// GET /api/setup-status: {is_initialized, needs_password_setup,
// setup_code_required}; setup is pending only while nothing is stored and the
// tool signs in with the empty password. That probe runs once for all callers
// that come while it runs, and its result is kept for 2 seconds.
// setup_code_required: nothing is stored and the caller is not on loopback.
// 503 "Утилита vpncmd не найдена" when the tool cannot be started.
// 502 kNoConnection when the probe's tool could not connect to
// the VPN server (nothing is known about its password then).
Json get_setup_status(const Request& request);

// Makes the next setup status probe afresh (after a factory reset).
void forget_setup_status();

// The body of setup_initial_password.
extern const BodyType INITIAL_SETUP_REQUEST;

// POST /api/setup-initial-password (InitialSetupRequest): sets the trimmed
// password on the VPN server, stores it, ends every other session, uses up the
// setup code and gives {success, session}. 403 when a password is stored, 400
// for a password shorter than 8 characters, longer than 255 bytes or refused
// by check_command_value; 500 when the credential file cannot be written (the
// server then keeps its empty password) or the tool does not confirm.
Json setup_initial_password(const Request& request);

// The body of login.
extern const BodyType LOGIN_REQUEST;

// POST /api/login (LoginRequest): gives {success, session} or 401. An empty
// password, or one that may not stand on the tool's argument list, is 401
// without a run. With a password stored, compares with it and runs nothing;
// with none, under PASSWORD_FLOWS, tries the password on the VPN server (3
// seconds) and stores it when the server takes it, ending every other session.
// A password that the credential file cannot hold (can_store_password) gets
// 401 without a run.
Json login(const Request& request);

// POST /api/logout: ends the caller's session; gives null (204, no body).
Json logout(const Request& request);
