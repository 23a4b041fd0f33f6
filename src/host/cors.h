#pragma once

#include "host/http_message.h"

// The cross-origin policy: every origin, method and request header is
// allowed, with credentials. Pure and thread-safe.

// How long a browser may reuse the answer to a preflight, in seconds.
inline constexpr int kPreflightMaxAgeSeconds = 600;

// True for a preflight: OPTIONS with Origin and Access-Control-Request-Method.
bool is_preflight(const HttpRequest& request);

// The answer to a preflight: 200, allowing its origin, its requested method
// and headers, with credentials.
HttpResponse answer_preflight(const HttpRequest& request);

// Adds the policy's headers to an answer to a request that came with `origin`
// (nullopt: no Origin header): the origin echoed with credentials allowed, and
// "Vary: Origin" in every case.
void apply_cors_policy(const std::optional<std::string>& origin, HttpResponse& response);
