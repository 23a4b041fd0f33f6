#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "host/http_message.h"

// Answers `request`, in this order: a cross-origin preflight from a listed
// origin; routing by path, then method (404 "Not Found", 405 "Method Not
// Allowed", 400 "Bad Request" for a path that is not valid percent-encoded
// UTF-8); the session check on a protected route; on POST, PUT and DELETE
// under /api/ the media type (415 "Unsupported Media Type" unless
// Content-Type is application/json, which only a route that takes no body may
// leave out when nothing is sent); body validation; the handler. Also serves
// the entry page at "/", the front-end files under "/static/" (GET and HEAD)
// and the API description at "/openapi.json". A handler's null answer becomes
// 204 with no body. An ApiError becomes {"detail": ...} with its status (and
// Retry-After when it carries one); any other exception the plain-text 500
// "Internal Server Error", and a log line naming the route. Every change
// request (POST, PUT, DELETE on an API route) is logged with its method,
// route, client address and status, never a token or a body. Every answer
// carries the cross-origin policy and the security headers (see
// apply_security_headers). Never throws; thread-safe; blocks while an API
// handler runs. Expects a request that check_head() let through.
HttpResponse dispatch(const HttpRequest& request);

// What the front decides from a request's head alone, before any body byte is
// read.
struct HeadCheck {
  // The answer that ends the request at once, or nullopt to go on: 400 "Bad
  // Request" for a Content-Length given twice, Content-Length beside
  // Transfer-Encoding, a Transfer-Encoding other than one "chunked", or a
  // missing or repeated Host; 501 "Not Implemented" for a transfer coding
  // other than chunked; 421 "Misdirected Request" for a Host this service
  // does not answer to (is_allowed_host in host_settings.h); 401 as
  // verify_auth gives it for an API route that needs a session and a request
  // without a valid one, so that no body is read or held for it.
  std::optional<HttpResponse> refusal;
  // The largest body the request may send: its API route's limit, else
  // kOpenBodyBytes (a path no route takes, a method the path does not take).
  std::size_t max_body_bytes = 0;
};

// Checks the head of a request (`head.body` is ignored). Reads the settings
// and the session table (a valid session counts as used now, as in
// dispatch); a 401 is counted and, for a change, logged as dispatch does.
// Thread-safe; never throws.
HeadCheck check_head(const HttpRequest& head);

// True when answering a request for `target` may block on a command tool (an
// API route), so it belongs on a worker thread rather than an I/O thread.
bool may_block(std::string_view target);

// The answer for a request the HTTP layer could not take (too large, too slow,
// malformed, over the budget of buffered bodies): `status` with the JSON body
// {"detail": detail}, the cross-origin policy for `origin` and the security
// headers, "Cache-Control: no-store" included.
HttpResponse http_failure(int status, std::string_view detail,
                          const std::optional<std::string>& origin);

// Adds the headers every answer carries: a Content-Security-Policy that lets
// the page load only its own files and never be framed, X-Frame-Options,
// X-Content-Type-Options, Referrer-Policy, and "Cache-Control: no-store" on
// answers under /api/ (`path` is the request path).
void apply_security_headers(std::string_view path, HttpResponse& response);
