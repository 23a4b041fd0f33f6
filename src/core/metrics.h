#pragma once

#include <string>
#include <string_view>

// What the service counts about itself for the metrics endpoint: the panel's
// answered requests and the command tool's runs, each with a histogram of
// durations. Process-wide; every function is thread-safe and never throws.

// One answered request: `route` is the route's pattern (or a fixed name such
// as "static", never a raw path, so the label set stays bounded), `status` the
// answer's HTTP status.
void record_request(std::string_view route, std::string_view method, int status, double seconds);

// One run of the command tool; `ok` when it ran to its end with exit code 0.
void record_tool_run(bool ok, double seconds);

// The recorded figures in the Prometheus text format (version 0.0.4):
// tarnwick_http_requests_total, tarnwick_http_request_duration_seconds,
// tarnwick_tool_runs_total, tarnwick_tool_run_duration_seconds.
std::string render_own_metrics();

// Forgets everything recorded, for tests.
void reset_own_metrics();

// `value` as a Prometheus label value: backslash, double quote and line feed
// escaped.
std::string escape_label_value(std::string_view value);
