#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "core/request.h"
#include "host/body_types.h"

// What a route takes as its request body.
enum class BodyKind {
  kNone,    // no body; whatever the request sends is ignored
  kObject,  // any JSON object, handed over as it came
  kTyped,   // a body type, validated by validate_body()
};

// The largest request body a route takes unless it says otherwise, and the
// limit of the routes open to anyone (sign-in, first setup). A longer body,
// announced or sent, is answered 413 before it is read.
inline constexpr std::size_t kDefaultBodyBytes = 64 * 1024;
inline constexpr std::size_t kOpenBodyBytes = 4 * 1024;

// One API route: how it is reached and what runs before its handler.
struct Route {
  std::string_view method;
  // A pattern as Router::add() takes it.
  std::string_view path;
  Handler handler;
  // True when the bearer check must admit the request first.
  bool needs_session;
  BodyKind body;
  // The body type for BodyKind::kTyped, else null.
  const BodyType* body_type;
  // The largest body taken, whether announced by Content-Length or sent in
  // chunks.
  std::size_t max_body_bytes = kDefaultBodyBytes;
  // True when the handler answers null, i.e. 204 without a body.
  bool empty_answer = false;
};

inline constexpr std::size_t kApiRouteCount = 88;

// The API routes in the order they are registered; where two share a path,
// the method decides.
extern const std::array<Route, kApiRouteCount> API_ROUTES;
