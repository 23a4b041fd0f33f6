#pragma once

#include <mutex>

// Held by each flow that changes the administrator password (first setup,
// sign-in while nothing is stored, password change, factory reset) across its
// tool runs and its save, so the VPN server and the credential file never end
// up holding different passwords.
extern std::mutex PASSWORD_FLOWS;
