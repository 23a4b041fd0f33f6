// How the cost of reading the tool's output grows with its length: each
// reader on outputs of 1k, 10k and 100k lines shaped like what the tool
// prints. Every reader should be linear; Google Benchmark's fitted complexity
// and the time per line (which stays flat when the cost is linear) show it.
// Body validation is measured the same way on bodies with ever more keys,
// since an unauthenticated sign-in takes such a body.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "access/setup.h"
#include "bridge/body_types.h"
#include "manage/cascades.h"
#include "manage/hubs.h"
#include "manage/local_bridges.h"

namespace {

constexpr std::int64_t kLines[] = {1000, 10000, 100000};

std::string table_heading() { return "Item|Value\n----+-----\n"; }

// "HubList": 13-line records like the tool's, one per hub.
std::string hub_list_output(std::int64_t lines) {
  std::string out = table_heading();
  for (std::int64_t i = 0; i * 13 < lines; ++i) {
    const std::string n = std::to_string(i);
    out += "Virtual Hub Name  |HUB" + n +
           "\nStatus            |Online\nType              |Standalone\n";
    out += "Users             |" + n +
           "\nGroups            |0\nSessions          |3\nMAC Tables        |0\n";
    out += "IP Tables         |0\nNum Logins        |0\nLast Login        |2026-12-20 23:01:21\n";
    out += "Last Communication|2026-12-20 23:01:21\nTransfer Bytes    |0\nTransfer Packets  |0\n";
  }
  return out + "The command completed successfully.\n";
}

// "CascadeList": 5-line records, one per connection.
std::string cascade_list_output(std::int64_t lines) {
  std::string out = table_heading();
  for (std::int64_t i = 0; i * 5 < lines; ++i) {
    const std::string n = std::to_string(i);
    out += "Setting Name          |link" + n + "\nStatus                |Offline (Stopped)\n";
    out += "Established at        |(None)\nDestination VPN Server|198.51.100." +
           std::to_string(i % 250) + "\nVirtual Hub           |HUB" + n + "\n";
  }
  return out + "The command completed successfully.\n";
}

// "CascadeGet": one setting per line, every key distinct, so the detail map
// grows by one member per line.
std::string cascade_detail_output(std::int64_t lines) {
  std::string out = table_heading();
  for (std::int64_t i = 0; i < lines; ++i)
    out += "Setting number " + std::to_string(i) + "                |value " + std::to_string(i) +
           "\n";
  return out + "The command completed successfully.\n";
}

// "BridgeDeviceList" as a numbered table of distinct adapters.
std::string device_list_output(std::int64_t lines) {
  std::string out = "Number|Network Adapter Name\n------+--------------------\n";
  for (std::int64_t i = 0; i < lines; ++i)
    out += std::to_string(i + 1) + "|veth" + std::to_string(i) + "\n";
  return out + "The command completed successfully.\n";
}

// A sign-in body with one distinct extra key per "line".
std::string login_body(std::int64_t keys) {
  std::string out = "{\"password\":\"x\"";
  for (std::int64_t i = 0; i < keys; ++i) out += ",\"k" + std::to_string(i) + "\":0";
  return out + "}";
}

template <typename Read>
void run(benchmark::State& state, std::string (*make)(std::int64_t), Read read) {
  const std::string input = make(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(read(input));
  state.SetComplexityN(state.range(0));
  state.counters["per_line"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_hub_list(benchmark::State& state) { run(state, hub_list_output, parse_hub_list); }
void BM_cascade_list(benchmark::State& state) {
  run(state, cascade_list_output, parse_cascade_list);
}
void BM_cascade_detail(benchmark::State& state) {
  run(state, cascade_detail_output, parse_cascade_detail);
}
void BM_device_list(benchmark::State& state) {
  run(state, device_list_output, parse_bridge_devices);
}
void BM_login_body(benchmark::State& state) {
  run(state, login_body, [](const std::string& raw) { return validate_body(LOGIN_REQUEST, raw); });
}

void lines_args(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : kLines) b->Arg(n);
  b->Complexity()->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_hub_list)->Apply(lines_args);
BENCHMARK(BM_cascade_list)->Apply(lines_args);
BENCHMARK(BM_cascade_detail)->Apply(lines_args);
BENCHMARK(BM_device_list)->Apply(lines_args);
BENCHMARK(BM_login_body)->Apply(lines_args);

namespace {

// The console report, then a table of the time per line at each size and how
// much it grew from the smallest size to the largest: about 1 for a linear
// reader, about 100 for a quadratic one.
class GrowthReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the report goes into bench/RESULTS.md.
  GrowthReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.complexity_n == 0)
        continue;
      const double ns_per_line = run.real_accumulated_time / static_cast<double>(run.iterations) *
                                 1e9 / static_cast<double>(run.complexity_n);
      per_line_[run.run_name.function_name].push_back(ns_per_line);
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\n| Reader | ns/line at 1k | 10k | 100k | growth 100k/1k | "
        "|\n|---|---|---|---|---|---|\n");
    for (const auto& [name, values] : per_line_) {
      if (values.size() != 3) continue;
      const double growth = values[2] / values[0];
      std::printf("| %s | %.1f | %.1f | %.1f | %.2f | %s |\n", name.c_str(), values[0], values[1],
                  values[2], growth, growth <= 3 ? "linear" : "GROWS FASTER THAN LINEAR");
    }
  }

 private:
  std::map<std::string, std::vector<double>> per_line_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
