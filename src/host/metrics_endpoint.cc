#include "host/metrics_endpoint.h"

#include <string>

#include "core/json.h"
#include "core/metrics.h"
#include "core/settings.h"
#include "manage/metrics_export.h"

namespace {

HttpResponse detail(int status, std::string_view text) {
  return {status, {{"Content-Type", "application/json"}}, dump_json(Json{{"detail", text}})};
}

// Compares in time independent of where the texts differ.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Every byte is looked at, and the volatile keeps the compiler from
  // stopping at the first difference.
  volatile unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    differ = differ | static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

}  // namespace

HttpResponse serve_metrics(const HttpRequest& request) {
  if (METRICS_TOKEN.empty()) return detail(404, "Not Found");
  if (request.method != "GET") {
    HttpResponse refused = detail(405, "Method Not Allowed");
    refused.headers.emplace_back("Allow", "GET");
    return refused;
  }
  const std::string presented = request.header("Authorization").value_or("");
  constexpr std::string_view kScheme = "Bearer ";
  if (!presented.starts_with(kScheme) ||
      !same_secret(std::string_view(presented).substr(kScheme.size()), METRICS_TOKEN)) {
    HttpResponse refused = detail(401, "Not authenticated");
    refused.headers.emplace_back("WWW-Authenticate", "Bearer");
    return refused;
  }
  // The scrape's own tool runs are counted in the figures that follow it.
  std::string body = scrape_server_metrics();
  body += render_own_metrics();
  return {200, {{"Content-Type", "text/plain; version=0.0.4; charset=utf-8"}}, std::move(body)};
}
