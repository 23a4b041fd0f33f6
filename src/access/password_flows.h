#pragma once

#include <mutex>
#include <string_view>

// Held by each flow that changes the administrator password (first setup,
// sign-in while nothing is stored, password change, factory reset) across its
// tool runs and its save, so the VPN server and the credential file never end
// up holding different passwords.
extern std::mutex PASSWORD_FLOWS;

// True when `offered` equals `stored` exactly. Takes the same time wherever
// the two first differ, so the answer's timing does not reveal the password.
bool same_password(std::string_view offered, std::string_view stored);
