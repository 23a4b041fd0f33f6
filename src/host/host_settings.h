#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The HTTP front's own settings. Read once at start by read_host_settings()
// (or set by a test before it sends requests) and only read while requests
// are served.

// Origins whose pages may call the API from another origin, each matched
// exactly against the Origin header ("https://admin.example:8443"). Empty,
// the default: the front-end is same-origin, and no answer carries any
// Access-Control-* header. "null" is never among them.
extern std::vector<std::string> CORS_ORIGINS;

// The names and addresses a request's Host may give (without its port),
// compared in any letter case. nullopt, the default: any IP address literal,
// "localhost" and the machine's host name.
extern std::optional<std::vector<std::string>> ALLOWED_HOSTS;

// Open connections the service holds at once, all clients together. Default
// 512.
extern std::size_t MAX_CONNECTIONS;

// Open connections one client address may hold at once (an IPv6 client counts
// by its /64 network). Default 32.
extern std::size_t MAX_CONNECTIONS_PER_ADDRESS;

// Reads CORS_ORIGINS and ALLOWED_HOSTS (lists separated by commas or white
// space), MAX_CONNECTIONS and MAX_CONNECTIONS_PER_ADDRESS (positive integers)
// from the environment; an absent or empty variable keeps the default. Gives
// one text per value it refused (an invalid number, a "null" origin), for the
// log.
std::vector<std::string> read_host_settings();

// True when `host`, the value of a Host header, names this service: a name
// or address that ALLOWED_HOSTS admits, optionally followed by ":" and a port.
bool is_allowed_host(std::string_view host);
