#include "host/cors.h"

#include <string>

bool is_preflight(const HttpRequest& request) {
  return request.method == "OPTIONS" && request.header("Origin") &&
         request.header("Access-Control-Request-Method");
}

HttpResponse answer_preflight(const HttpRequest& request) {
  HttpResponse response;
  response.headers.emplace_back("Access-Control-Allow-Methods",
                                *request.header("Access-Control-Request-Method"));
  if (auto headers = request.header("Access-Control-Request-Headers"))
    response.headers.emplace_back("Access-Control-Allow-Headers", *headers);
  response.headers.emplace_back("Access-Control-Max-Age", std::to_string(kPreflightMaxAgeSeconds));
  apply_cors_policy(request.header("Origin"), response);
  return response;
}

void apply_cors_policy(const std::optional<std::string>& origin, HttpResponse& response) {
  if (origin) {
    response.headers.emplace_back("Access-Control-Allow-Origin", *origin);
    response.headers.emplace_back("Access-Control-Allow-Credentials", "true");
  }
  response.headers.emplace_back("Vary", "Origin");
}
