#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/body_types.h"
#include "bridge/script_values.h"
#include "core/request.h"

// The largest request body a route takes unless it says otherwise, and the
// limit of the routes open to anyone (sign-in, first setup), which is also
// the limit of every request that reaches no route. A longer body, announced
// or sent, is answered 413 before it is read.
inline constexpr std::size_t kDefaultBodyBytes = 64 * 1024;
inline constexpr std::size_t kOpenBodyBytes = 4 * 1024;

// What answers a route: a handler of JSON, or one of a file to download.
struct RouteHandler {
  constexpr RouteHandler(Handler json_handler) : json(json_handler) {}
  constexpr RouteHandler(DownloadHandler download_handler) : download(download_handler) {}

  // Exactly one of the two is set.
  Handler json = nullptr;
  DownloadHandler download = nullptr;
};

// One API route: how it is reached and what runs before its handler.
struct Route {
  std::string_view method;
  // A pattern as Router::add() takes it.
  std::string_view path;
  RouteHandler handler;
  // True when the bearer check must admit the request first.
  bool needs_session;
  // The body the route takes, validated by validate_body() before the
  // handler runs; null for none (whatever the request sends is ignored).
  const BodyType* body;
  // The largest body taken, whether announced by Content-Length or sent in
  // chunks.
  std::size_t max_body_bytes = kDefaultBodyBytes;
  // True when the handler answers null, i.e. 204 without a body.
  bool empty_answer = false;
};

// What one kind of path placeholder may hold. Every placeholder a pattern
// names has one, and its value is checked before the handler runs.
struct PathPlaceholder {
  // As the patterns write it, without the braces.
  std::string_view name;
  // What the panel calls it, in Russian: the API description's text.
  std::string_view label;
  // A value that enters a command script: held to this kind by
  // check_script_value, which answers 400 naming it.
  const ScriptValue* script_value = nullptr;
  // A number: decimal digits within [minimum, maximum] when maximum is not
  // zero, else ApiError 400 `refusal`.
  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
  std::string_view refusal = {};
  // Any other value: its area's own check, which throws the area's ApiError.
  void (*check)(const std::string& value) = nullptr;
};

inline constexpr std::size_t kApiRouteCount = 89;
inline constexpr std::size_t kPathPlaceholderCount = 12;

// The placeholders the patterns of API_ROUTES may name.
extern const std::array<PathPlaceholder, kPathPlaceholderCount> PATH_PLACEHOLDERS;

// The API routes in the order they are registered; where two share a path,
// the method decides.
extern const std::array<Route, kApiRouteCount> API_ROUTES;

// The entry of PATH_PLACEHOLDERS named `name`, or null.
inline const PathPlaceholder* find_placeholder(std::string_view name) {
  for (const PathPlaceholder& placeholder : PATH_PLACEHOLDERS)
    if (placeholder.name == name) return &placeholder;
  return nullptr;
}
