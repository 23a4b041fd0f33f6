#pragma once

#include <optional>
#include <string>

#include "host/http_message.h"

// The cross-origin policy: the front-end is same-origin, so a page of another
// origin may call the API only when CORS_ORIGINS (host_settings.h) lists that
// origin exactly. Answers to every other origin carry no Access-Control-*
// header, which a browser reads as a refusal. Pure and thread-safe.

// How long a browser may reuse the answer to a preflight, in seconds.
inline constexpr int kPreflightMaxAgeSeconds = 600;

// True for a preflight from a listed origin: OPTIONS with an Origin that
// CORS_ORIGINS lists and Access-Control-Request-Method.
bool is_preflight(const HttpRequest& request);

// The answer to such a preflight: 204, allowing the origin, the API's methods
// and the two request headers it reads (Authorization, Content-Type).
HttpResponse answer_preflight(const HttpRequest& request);

// Adds the policy's headers to an answer to a request that came with `origin`
// (nullopt: no Origin header): when it is listed, the origin allowed; while
// any origin is listed, "Vary: Origin" on every answer. Nothing otherwise.
void apply_cors_policy(const std::optional<std::string>& origin, HttpResponse& response);
