#pragma once

#include <cstddef>
#include <mutex>
#include <string_view>

// Held by each flow that changes the administrator password (first setup,
// sign-in while nothing is stored, password change, factory reset) from before
// it reads the stored state until its save or deletion is done, across its
// tool runs, so that the VPN server and the credential file never end up
// holding different passwords. Taken before the credential file's own lock.
extern std::mutex PASSWORD_FLOWS;

// True when `offered` equals `stored` exactly. Takes the same time wherever
// the two first differ, so the answer's timing does not reveal the password.
bool same_password(std::string_view offered, std::string_view stored);

// The fewest characters a new administrator password may have, at first setup
// and at a change (a stored one is accepted at sign-in as it is).
inline constexpr std::size_t kMinPasswordLength = 8;

// PASSWORD_FLOWS for a route anyone may call, which must never keep a worker
// waiting behind a flow: the lock when it is free at once, else ApiError 503
// with Retry-After.
std::unique_lock<std::mutex> try_password_flows();
