#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/body_file.h"
#include "core/json.h"

// What a route handler sees of one request, after the session check and body
// validation have passed.
struct Request {
  // Path placeholders by name, each one percent-decoded path segment.
  std::vector<std::pair<std::string, std::string>> params;
  // The validated body: a JSON object for routes that take one (body types
  // with their defaults filled in), null otherwise.
  BodyJson body;
  // The peer's IP address as text; empty when unknown. For logs and limits.
  std::string client_address;
  // The bearer token the request was signed in with; empty on open routes.
  // A secret: never logged, never answered.
  std::string token;

  // The value of placeholder `name`; the empty text when the route has none.
  const std::string& param(std::string_view name) const {
    static const std::string kEmpty;
    for (const auto& [key, value] : params)
      if (key == name) return value;
    return kEmpty;
  }
};

// A route handler: blocking, gives the 200 answer's JSON object (or null for
// 204 without a body) or throws ApiError. Runs on a worker thread; may run concurrently with any
// other.
using Handler = Json (*)(const Request&);

// What a download route answers with: a file, sent as it is.
struct Download {
  // The name the browser saves it under.
  std::string file_name;
  std::string content_type;
  std::unique_ptr<BodyFile> body;
};

// A download route's handler: blocking, gives the 200 answer's file or throws
// ApiError; as a Handler, it runs on a worker thread.
using DownloadHandler = Download (*)(const Request&);
