#include "host/dispatch.h"

#include <filesystem>
#include <utility>

#include "access/sessions.h"
#include "core/api_error.h"
#include "core/json.h"
#include "core/settings.h"
#include "host/body_types.h"
#include "host/cors.h"
#include "host/openapi.h"
#include "host/router.h"
#include "host/routes.h"
#include "host/static_files.h"

namespace {

constexpr std::string_view kStaticPrefix = "/static/";

// Routes past the API table, in the order added to the router after it.
constexpr std::size_t kDescriptionRoute = kApiRouteCount;
constexpr std::size_t kEntryPageRoute = kApiRouteCount + 1;

const Router& router() {
  static const Router router = [] {
    Router built;
    for (const Route& route : API_ROUTES) built.add(std::string(route.method), route.path);
    built.add("GET", "/openapi.json");
    built.add("GET", "/");
    return built;
  }();
  return router;
}

HttpResponse json_answer(int status, const Json& body) {
  return {status, {{"Content-Type", "application/json"}}, dump_json(body)};
}

HttpResponse detail_answer(int status, Json detail) {
  return json_answer(status, Json{{"detail", std::move(detail)}});
}

HttpResponse internal_error() {
  return {500, {{"Content-Type", "text/plain; charset=utf-8"}}, "Internal Server Error"};
}

HttpResponse method_not_allowed(const std::vector<std::string>& allowed) {
  HttpResponse response = detail_answer(405, "Method Not Allowed");
  std::string allow;
  for (const std::string& method : allowed) allow += (allow.empty() ? "" : ", ") + method;
  response.headers.emplace_back("Allow", allow);
  return response;
}

HttpResponse file_answer(std::string content, std::string_view content_type) {
  return {200, {{"Content-Type", std::string(content_type)}}, std::move(content)};
}

HttpResponse serve_entry_page() {
  std::optional<StaticFile> index = open_static_file(PUBLIC_DIR, "index.html");
  std::optional<std::string> content;
  if (index) content = index->read_all();
  if (!content) return detail_answer(404, "index.html not found");
  return file_answer(std::move(*content), content_type_for("index.html"));
}

HttpResponse serve_static_file(const HttpRequest& request, std::string_view path) {
  if (request.method != "GET" && request.method != "HEAD")
    return method_not_allowed({"GET", "HEAD"});
  std::optional<StaticFile> file = open_static_file(PUBLIC_DIR, path.substr(kStaticPrefix.size()));
  std::optional<std::string> content;
  if (file) content = file->read_all();
  if (!content) return detail_answer(404, "Not Found");
  return file_answer(std::move(*content), content_type_for(file->name()));
}

HttpResponse serve_description() {
  static const std::string description = dump_json(api_description());
  return {200, {{"Content-Type", "application/json"}}, description};
}

HttpResponse run_api_route(const Route& route, const HttpRequest& request, PathParams params) {
  Request call{std::move(params), nullptr, request.client_address, {}};
  if (route.needs_session) call.token = verify_auth(request.header("Authorization"));
  if (route.body == BodyKind::kTyped) call.body = validate_body(*route.body_type, request.body);
  if (route.body == BodyKind::kObject) call.body = validate_object_body(request.body);
  const Json answer = route.handler(call);
  if (answer.is_null()) return HttpResponse{204, {}, ""};
  return json_answer(200, answer);
}

HttpResponse answer(const HttpRequest& request) {
  std::string_view path = target_path(request.target);
  if (path.starts_with(kStaticPrefix)) return serve_static_file(request, path);

  Router::Match match = router().match(request.method, request.target);
  switch (match.outcome) {
    case Router::Outcome::kBadPath:
      return detail_answer(400, "Bad Request");
    case Router::Outcome::kNotFound:
      return detail_answer(404, "Not Found");
    case Router::Outcome::kMethodNotAllowed:
      return method_not_allowed(match.allowed_methods);
    case Router::Outcome::kMatched:
      break;
  }
  if (match.route == kDescriptionRoute) return serve_description();
  if (match.route == kEntryPageRoute) return serve_entry_page();
  return run_api_route(API_ROUTES[match.route], request, std::move(match.params));
}

}  // namespace

HttpResponse dispatch(const HttpRequest& request) {
  if (is_preflight(request)) return answer_preflight(request);
  HttpResponse response;
  try {
    response = answer(request);
  } catch (const ApiError& failure) {
    // A status outside what HTTP can carry is a fault of the handler.
    bool valid = failure.status() >= 100 && failure.status() <= 599;
    if (valid) {
      Json body{{"detail", failure.detail()}};
      for (const auto& [key, value] : failure.extra().items()) body[key] = value;
      response = json_answer(failure.status(), body);
      if (failure.retry_after() > 0)
        response.headers.emplace_back("Retry-After", std::to_string(failure.retry_after()));
    } else {
      response = internal_error();
    }
  } catch (...) {
    response = internal_error();
  }
  apply_cors_policy(request.header("Origin"), response);
  return response;
}

bool may_block(std::string_view target) { return target_path(target).starts_with("/api/"); }

HttpResponse http_failure(int status, std::string_view detail,
                          const std::optional<std::string>& origin) {
  HttpResponse response = detail_answer(status, detail);
  apply_cors_policy(origin, response);
  return response;
}
