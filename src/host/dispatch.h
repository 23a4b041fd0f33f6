#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/http_message.h"

// Answers `request`, in this order: a cross-origin preflight; routing by path,
// then method (404 "Not Found", 405 "Method Not Allowed", 400 "Bad Request"
// for a path that is not valid percent-encoded UTF-8); the session check on a
// protected route; body validation; the handler. Also serves the entry page at
// "/", the front-end files under "/static/" (GET and HEAD) and the API
// description at "/openapi.json". A handler's null answer becomes 204 with no
// body. An ApiError becomes {"detail": ...} with its status (and Retry-After
// when it carries one); any other exception the plain-text 500 "Internal
// Server Error".
// Every answer carries the cross-origin policy. Never throws; thread-safe;
// blocks while an API handler runs.
HttpResponse dispatch(const HttpRequest& request);

// True when answering a request for `target` may block on a command tool (an
// API route), so it belongs on a worker thread rather than an I/O thread.
bool may_block(std::string_view target);

// The answer for a request the HTTP layer could not take (too large, too slow,
// malformed): `status` with the JSON body {"detail": detail} and the
// cross-origin policy for `origin`.
HttpResponse http_failure(int status, std::string_view detail,
                          const std::optional<std::string>& origin);
