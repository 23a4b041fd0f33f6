#pragma once

#include "host/http_message.h"

// GET /metrics: the VPN server's figures and the panel's own in the Prometheus
// text format, for a caller holding "Authorization: Bearer {METRICS_TOKEN}".
// 404 while METRICS_TOKEN is unset (the endpoint is off), 401 with
// "WWW-Authenticate: Bearer" for a missing or wrong token, 405 for another
// method than GET. Blocks for the scrape's two tool runs; never throws.
HttpResponse serve_metrics(const HttpRequest& request);
