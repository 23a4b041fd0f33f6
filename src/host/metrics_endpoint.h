#pragma once

#include "host/http_message.h"

// GET /metrics: the VPN server's figures and the panel's own in the Prometheus
// text format, for a caller holding "Authorization: Bearer {METRICS_TOKEN}".
// 404 while METRICS_TOKEN is unset (the endpoint is off), 401 with
// "WWW-Authenticate: Bearer" for a missing or wrong token, 405 for another
// method than GET. A wrong token counts as a failed sign-in of the client
// (SIGN_INS), which gets 429 with Retry-After while it must wait. The token is
// compared by its SHA-256 digest, in time that tells nothing of it. Blocks
// for the scrape's two tool runs; throws only what sha256 throws.
HttpResponse serve_metrics(const HttpRequest& request);
