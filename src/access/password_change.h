#pragma once

#include "host/request.h"

// POST /api/system/change-password (ChangePasswordRequest): sets the new
// password on the VPN server, verifies it, then stores it. 400 or 500 on failure.
Json change_system_password(const Request& request);
