#include "core/metrics.h"

#include <array>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <tuple>

namespace {

constexpr std::array<double, 11> kBuckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

struct Durations {
  std::array<std::uint64_t, kBuckets.size()> buckets{};
  std::uint64_t count = 0;
  double sum = 0;

  void add(double seconds) {
    for (std::size_t i = 0; i < kBuckets.size(); ++i)
      if (seconds <= kBuckets[i]) ++buckets[i];
    ++count;
    sum += seconds;
  }
};

struct Registry {
  std::mutex mutex;
  // (route, method, status) -> count; (route, method) -> durations.
  std::map<std::tuple<std::string, std::string, int>, std::uint64_t> requests;
  std::map<std::pair<std::string, std::string>, Durations> request_durations;
  std::map<std::string, std::uint64_t> tool_runs;  // by result
  Durations tool_durations;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

void render_durations(std::string& out, std::string_view name, const std::string& labels,
                      const Durations& d) {
  const std::string sep = labels.empty() ? "" : ",";
  for (std::size_t i = 0; i < kBuckets.size(); ++i)
    out += std::string(name) + "_bucket{" + labels + sep + "le=\"" + number(kBuckets[i]) + "\"} " +
           std::to_string(d.buckets[i]) + "\n";
  out += std::string(name) + "_bucket{" + labels + sep + "le=\"+Inf\"} " + std::to_string(d.count) +
         "\n";
  const std::string braces = labels.empty() ? "" : "{" + labels + "}";
  out += std::string(name) + "_sum" + braces + " " + number(d.sum) + "\n";
  out += std::string(name) + "_count" + braces + " " + std::to_string(d.count) + "\n";
}

}  // namespace

std::string escape_label_value(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

void record_request(std::string_view route, std::string_view method, int status, double seconds) {
  try {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    ++r.requests[{std::string(route), std::string(method), status}];
    r.request_durations[{std::string(route), std::string(method)}].add(seconds);
  } catch (const std::exception&) {
    // A figure lost to a failed allocation is no reason to fail the request.
  }
}

void record_tool_run(bool ok, double seconds) {
  try {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    ++r.tool_runs[ok ? "ok" : "failed"];
    r.tool_durations.add(seconds);
  } catch (const std::exception&) {
  }
}

std::string render_own_metrics() {
  try {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::string out;
    out += "# HELP tarnwick_http_requests_total Requests the panel answered.\n";
    out += "# TYPE tarnwick_http_requests_total counter\n";
    for (const auto& [key, count] : r.requests) {
      const auto& [route, method, status] = key;
      out += "tarnwick_http_requests_total{route=\"" + escape_label_value(route) + "\",method=\"" +
             escape_label_value(method) + "\",status=\"" + std::to_string(status) + "\"} " +
             std::to_string(count) + "\n";
    }
    out += "# HELP tarnwick_http_request_duration_seconds Time to answer a request.\n";
    out += "# TYPE tarnwick_http_request_duration_seconds histogram\n";
    for (const auto& [key, durations] : r.request_durations)
      render_durations(out, "tarnwick_http_request_duration_seconds",
                       "route=\"" + escape_label_value(key.first) + "\",method=\"" +
                           escape_label_value(key.second) + "\"",
                       durations);
    out += "# HELP tarnwick_tool_runs_total Runs of the command tool by result.\n";
    out += "# TYPE tarnwick_tool_runs_total counter\n";
    for (const char* result : {"ok", "failed"}) {
      auto found = r.tool_runs.find(result);
      out += std::string("tarnwick_tool_runs_total{result=\"") + result + "\"} " +
             std::to_string(found == r.tool_runs.end() ? 0 : found->second) + "\n";
    }
    out += "# HELP tarnwick_tool_run_duration_seconds Time of one run of the command tool.\n";
    out += "# TYPE tarnwick_tool_run_duration_seconds histogram\n";
    render_durations(out, "tarnwick_tool_run_duration_seconds", "", r.tool_durations);
    return out;
  } catch (const std::exception&) {
    return "";
  }
}

void reset_own_metrics() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.requests.clear();
  r.request_durations.clear();
  r.tool_runs.clear();
  r.tool_durations = {};
}
