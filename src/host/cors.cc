#include "host/cors.h"

#include <algorithm>
#include <string>

#include "host/host_settings.h"

namespace {

bool is_listed(const std::optional<std::string>& origin) {
  return origin && *origin != "null" &&
         std::find(CORS_ORIGINS.begin(), CORS_ORIGINS.end(), *origin) != CORS_ORIGINS.end();
}

}  // namespace

bool is_preflight(const HttpRequest& request) {
  return request.method == "OPTIONS" && is_listed(request.header("Origin")) &&
         request.header("Access-Control-Request-Method");
}

HttpResponse answer_preflight(const HttpRequest& request) {
  HttpResponse response;
  response.status = 204;
  response.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE");
  response.headers.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type");
  response.headers.emplace_back("Access-Control-Max-Age", std::to_string(kPreflightMaxAgeSeconds));
  apply_cors_policy(request.header("Origin"), response);
  return response;
}

void apply_cors_policy(const std::optional<std::string>& origin, HttpResponse& response) {
  if (CORS_ORIGINS.empty()) return;
  // The bearer token travels in a header that the page sets itself, never in
  // a cookie, so credentials are not allowed.
  if (is_listed(origin)) response.headers.emplace_back("Access-Control-Allow-Origin", *origin);
  response.headers.emplace_back("Vary", "Origin");
}
