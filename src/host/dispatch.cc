#include "host/dispatch.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <filesystem>
#include <utility>
#include <vector>

#include "access/panel_sessions.h"
#include "access/sign_in_guard.h"
#include "bridge/run_scope.h"
#include "core/api_error.h"
#include "core/json.h"
#include "core/log.h"
#include "core/metrics.h"
#include "core/settings.h"
#include "host/cors.h"
#include "host/host_settings.h"
#include "host/metrics_endpoint.h"
#include "host/openapi.h"
#include "host/router.h"
#include "host/routes.h"
#include "host/static_files.h"

namespace {

constexpr std::string_view kStaticPrefix = "/static/";
constexpr std::string_view kMetricsPath = "/metrics";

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
  std::optional<StaticContent> index = read_static_file(PUBLIC_DIR, "index.html");
  if (!index) return detail_answer(404, "index.html not found");
  return file_answer(*index->content, content_type_for("index.html"));
}

HttpResponse serve_static_file(const HttpRequest& request, std::string_view path) {
  if (request.method != "GET" && request.method != "HEAD")
    return method_not_allowed({"GET", "HEAD"});
  std::optional<StaticContent> file =
      read_static_file(PUBLIC_DIR, path.substr(kStaticPrefix.size()));
  if (!file) return detail_answer(404, "Not Found");
  return file_answer(*file->content, content_type_for(file->name));
}

HttpResponse serve_description() {
  static const std::string description = dump_json(api_description());
  return {200, {{"Content-Type", "application/json"}}, description};
}

// Where a routed request goes: an API route, or one of the host's own pages.
struct Destination {
  const Route* api = nullptr;
  HttpResponse (*page)() = nullptr;
  // The route's pattern, the name its requests are counted under.
  std::string_view path;
};

// The router and, by the router's route index, where each route goes.
struct RouteTable {
  Router router;
  std::vector<Destination> destinations;

  void add(std::string_view method, std::string_view path, Destination destination) {
    router.add(std::string(method), path);
    destination.path = path;
    destinations.push_back(destination);
  }
};

const RouteTable& route_table() {
  static const RouteTable table = [] {
    RouteTable built;
    for (const Route& route : API_ROUTES)
      built.add(route.method, route.path, {&route, nullptr, {}});
    built.add("GET", "/openapi.json", {nullptr, serve_description, {}});
    built.add("GET", "/", {nullptr, serve_entry_page, {}});
    return built;
  }();
  return table;
}

bool same_text(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_change(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "DELETE";
}

// A body must say it is JSON, so that a page of another origin cannot send one
// as a "simple" request (text/plain, a form) without a preflight. A route that
// takes no body may be called with no body and no Content-Type, as the
// front-end's buttons do.
void check_media_type(const Route& route, const HttpRequest& request) {
  std::optional<std::string> type = request.header("Content-Type");
  if (!type) {
    if (route.body == nullptr && request.body.empty()) return;
    throw ApiError(415, "Unsupported Media Type");
  }
  std::string_view media = trim(std::string_view(*type).substr(0, type->find(';')));
  if (!same_text(media, "application/json")) throw ApiError(415, "Unsupported Media Type");
}

bool is_decimal_in(std::string_view text, std::int64_t minimum, std::int64_t maximum) {
  if (text.empty() || text.size() > 18) return false;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= minimum && value <= maximum;
}

// Throws the ApiError of the first placeholder value its kind refuses.
void check_path_values(const PathParams& params) {
  for (const auto& [name, value] : params) {
    const PathPlaceholder& kind = *find_placeholder(name);
    if (kind.script_value) check_script_value(value, *kind.script_value);
    if (kind.maximum != 0 && !is_decimal_in(value, kind.minimum, kind.maximum))
      throw ApiError(400, std::string(kind.refusal));
    if (kind.check) kind.check(value);
  }
}

HttpResponse run_api_route(const Route& route, const HttpRequest& request, PathParams params) {
  Request call{std::move(params), nullptr, request.client_address, {}};
  if (route.needs_session) call.token = verify_auth(request.header("Authorization"));
  if (is_change(route.method)) check_media_type(route, request);
  check_path_values(call.params);
  if (route.body) call.body = validate_body(*route.body, request.body);
  // The held tool sessions are shared out by client, so that one that floods
  // them leaves the others their turn.
  RunClientScope client(client_key(request.client_address));
  const Json answer = route.handler(call);
  if (answer.is_null()) return HttpResponse{204, {}, ""};
  return json_answer(200, answer);
}

// Answers a request that is no preflight. `reached` is set to the API route
// the request reaches, before its handler runs; `label` to the name the
// request is counted under: a route's pattern or a fixed name, never the raw
// path.
HttpResponse answer(const HttpRequest& request, const Route** reached, std::string_view& label) {
  std::string_view path = target_path(request.target);
  label = "static";
  if (path.starts_with(kStaticPrefix)) return serve_static_file(request, path);
  label = kMetricsPath;
  if (path == kMetricsPath) return serve_metrics(request);

  label = "other";
  const RouteTable& table = route_table();
  Router::Match match = table.router.match(request.method, request.target);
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
  const Destination& destination = table.destinations[match.route];
  label = destination.path;
  if (destination.page) return destination.page();
  *reached = destination.api;
  return run_api_route(*destination.api, request, std::move(match.params));
}

std::string route_name(const HttpRequest& request, const Route* route) {
  if (route) return std::string(route->method) + " " + std::string(route->path);
  return request.method + " " + std::string(target_path(request.target));
}

// The transfer codings of every Transfer-Encoding field, in order, as sent.
std::vector<std::string> transfer_codings(const HttpRequest& head) {
  std::vector<std::string> codings;
  for (const auto& [name, value] : head.headers) {
    if (!same_text(name, "Transfer-Encoding")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      std::size_t comma = rest.find(',');
      std::string_view coding = trim(rest.substr(0, comma));
      // Parameters of a coding (";q=...") do not change which coding it is.
      coding = trim(coding.substr(0, coding.find(';')));
      if (!coding.empty()) codings.emplace_back(coding);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return codings;
}

std::size_t count_fields(const HttpRequest& head, std::string_view name) {
  return static_cast<std::size_t>(
      std::count_if(head.headers.begin(), head.headers.end(),
                    [name](const auto& field) { return same_text(field.first, name); }));
}

}  // namespace

HttpResponse dispatch(const HttpRequest& request) {
  HttpResponse response;
  if (is_preflight(request)) {
    response = answer_preflight(request);
  } else {
    const Route* route = nullptr;
    std::string_view label = "other";
    const auto started = std::chrono::steady_clock::now();
    try {
      response = answer(request, &route, label);
    } catch (const ApiError& failure) {
      // A status outside what HTTP can carry is a fault of the handler.
      bool valid = failure.status() >= 100 && failure.status() <= 599;
      if (!valid)
        log_error("fault in " + route_name(request, route) + ": ApiError with status " +
                  std::to_string(failure.status()));
      if (valid) {
        Json body{{"detail", failure.detail()}};
        for (const auto& [key, value] : failure.extra().items()) body[key] = value;
        response = json_answer(failure.status(), body);
      } else {
        response = internal_error();
      }
      if (valid && failure.retry_after() > 0)
        response.headers.emplace_back("Retry-After", std::to_string(failure.retry_after()));
    } catch (const std::exception& fault) {
      log_error("fault in " + route_name(request, route) + ": " + fault.what());
      response = internal_error();
    } catch (...) {
      log_error("fault in " + route_name(request, route) + ": unknown exception");
      response = internal_error();
    }
    if (route && is_change(route->method))
      log_info("change " + route_name(request, route) + " from " +
               (request.client_address.empty() ? "unknown" : request.client_address) + ": " +
               std::to_string(response.status));
    // Methods outside this set are counted together, so no client can grow
    // the label set.
    std::string_view method = "other";
    for (std::string_view known : {"GET", "HEAD", "POST", "PUT", "DELETE", "PATCH"})
      if (request.method == known) method = known;
    record_request(
        label, method, response.status,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  apply_cors_policy(request.header("Origin"), response);
  apply_security_headers(target_path(request.target), response);
  return response;
}

HeadCheck check_head(const HttpRequest& head) {
  HeadCheck check;
  auto refuse = [&](int status, std::string_view detail) {
    check.refusal = http_failure(status, detail, head.header("Origin"));
    return check;
  };
  // Framing that two parties could read differently is refused outright.
  const std::size_t lengths = count_fields(head, "Content-Length");
  const std::vector<std::string> codings = transfer_codings(head);
  if (lengths > 1) return refuse(400, "Bad Request");
  if (count_fields(head, "Transfer-Encoding") > 0) {
    for (const std::string& coding : codings)
      if (!same_text(coding, "chunked")) return refuse(501, "Not Implemented");
    if (codings.size() != 1 || lengths > 0) return refuse(400, "Bad Request");
  }
  // A page that a rebound DNS name points here sends that name as its Host.
  if (count_fields(head, "Host") != 1) return refuse(400, "Bad Request");
  if (!is_allowed_host(*head.header("Host"))) return refuse(421, "Misdirected Request");

  check.max_body_bytes = kDefaultBodyBytes;
  // No route lies under the files' prefix.
  if (target_path(head.target).starts_with(kStaticPrefix)) return check;
  Router::Match match = route_table().router.match(head.method, head.target);
  if (match.outcome == Router::Outcome::kMatched)
    if (const Route* route = route_table().destinations[match.route].api)
      check.max_body_bytes = route->max_body_bytes;
  return check;
}

bool may_block(std::string_view target) {
  const std::string_view path = target_path(target);
  return path.starts_with("/api/") || path == kMetricsPath;
}

HttpResponse http_failure(int status, std::string_view detail,
                          const std::optional<std::string>& origin) {
  HttpResponse response = detail_answer(status, detail);
  apply_cors_policy(origin, response);
  apply_security_headers("/api/", response);
  return response;
}

void apply_security_headers(std::string_view path, HttpResponse& response) {
  // Set on every answer, not only the page: a file under /static/ opened on
  // its own (an SVG can hold scripts) is held to the same rules.
  response.headers.emplace_back(
      "Content-Security-Policy",
      "default-src 'self'; frame-ancestors 'none'; object-src 'none'; base-uri 'none'");
  response.headers.emplace_back("X-Frame-Options", "DENY");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
  if (path.starts_with("/api/")) response.headers.emplace_back("Cache-Control", "no-store");
}
