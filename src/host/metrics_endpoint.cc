#include "host/metrics_endpoint.h"

#include <cstddef>
#include <string>

#include "access/sign_in_guard.h"
#include "core/json.h"
#include "core/log.h"
#include "core/metrics.h"
#include "core/settings.h"
#include "host/digest.h"
#include "manage/metrics_export.h"

namespace {

HttpResponse detail(int status, std::string_view text) {
  return {status, {{"Content-Type", "application/json"}}, dump_json(Json{{"detail", text}})};
}

// Compares the digests, so that the time taken depends neither on where the
// texts differ nor on the presented token's length.
bool same_secret(std::string_view presented, std::string_view expected) {
  const Sha256Digest a = sha256(presented);
  const Sha256Digest b = sha256(expected);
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
  // Guessing the token counts as guessing a password: the client waits.
  if (const int wait = SIGN_INS.wait_seconds(request.client_address); wait > 0) {
    HttpResponse refused = detail(429, "Too Many Requests");
    refused.headers.emplace_back("Retry-After", std::to_string(wait));
    return refused;
  }
  const std::string presented = request.header("Authorization").value_or("");
  constexpr std::string_view kScheme = "Bearer ";
  if (!presented.starts_with(kScheme) ||
      !same_secret(std::string_view(presented).substr(kScheme.size()), METRICS_TOKEN)) {
    const int wait = SIGN_INS.record_failure(request.client_address);
    log_info("wrong metrics token from " + request.client_address +
             (wait > 0 ? "; next attempt in " + std::to_string(wait) + " s" : std::string()));
    HttpResponse refused = detail(401, "Not authenticated");
    refused.headers.emplace_back("WWW-Authenticate", "Bearer");
    return refused;
  }
  // The scrape's own tool runs are counted in the figures that follow it.
  std::string body = scrape_server_metrics();
  body += render_own_metrics();
  return {200, {{"Content-Type", "text/plain; version=0.0.4; charset=utf-8"}}, std::move(body)};
}
