// The panel against the bare tool and against nginx, measured side by side in
// one run inside the sandbox, beside the real VPN server (127.0.0.1:5555,
// empty administrator password at start). Prints figures in Markdown; fails
// only when a measurement could not be made, never because a figure is poor.
//
// Usage: panel_bench EXE [--pairs N] [--clients N] [--rounds N] [--startups N]
//                        [--wrk-seconds N] [--wrk-rounds N]
// EXE is a release build of tarnwick-admin; it is copied into a fresh base
// directory and always listens on port 8080.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/command_runner.h"
#include "child.h"
#include "core/settings.h"
#include "loopback_http.h"
#include "stats.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kPanelPort = 8080;
constexpr std::uint16_t kNginxPort = 8081;
constexpr const char* kPassword = "bench-Passw0rd";
constexpr const char* kStaticFile = "bench-4k.bin";
constexpr std::size_t kStaticBytes = 4096;

struct Options {
  std::string exe;
  int pairs = 25;
  int clients = 32;
  int rounds = 7;
  int startups = 15;
  int wrk_seconds = 5;
  int wrk_rounds = 3;
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "panel_bench: %s\n", why.c_str());
  std::exit(1);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The panel's base directory: the executable, the front-end with the file
// that both servers serve, and nothing else.
fs::path make_base_dir(const std::string& exe) {
  std::string pattern = (fs::temp_directory_path() / "panel-bench.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) fail("cannot make a temporary directory");
  const fs::path base = pattern;
  // nginx's workers run as an unprivileged user and must reach the files.
  fs::permissions(base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::copy_file(exe, base / "tarnwick-admin");
  fs::create_directories(base / "public");
  std::ofstream(base / "public" / "index.html") << "<!doctype html><title>bench</title>";
  std::string bytes(kStaticBytes, '\0');
  std::mt19937 random(7);
  for (char& c : bytes) c = static_cast<char>(random());
  std::ofstream(base / "public" / kStaticFile, std::ios::binary) << bytes;
  return base;
}

// Polls until the panel answers GET / (the entry page: no tool run, unlike the
// setup status while no password is stored); the time from `start`.
double wait_for_first_answer(Clock::time_point start) {
  for (int i = 0; i < 200000; ++i) {
    if (auto reply = http_call(kPanelPort, "GET", "/"); reply && reply->status == 200)
      return ms_since(start);
    ::usleep(100);
  }
  fail("the panel did not answer within 20 s");
}

struct Startup {
  std::vector<double> first_answer_ms;
  std::vector<double> idle_rss_kib;
};

Startup measure_startup(const fs::path& base, int runs) {
  Startup result;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    Child panel({(base / "tarnwick-admin").string()});
    if (panel.pid() < 0) fail("cannot start the panel");
    result.first_answer_ms.push_back(wait_for_first_answer(start));
    ::usleep(300 * 1000);
    result.idle_rss_kib.push_back(static_cast<double>(resident_kib(panel.pid())));
    panel.stop(SIGKILL);
  }
  return result;
}

std::string session_token() {
  auto status = http_call(kPanelPort, "GET", "/api/setup-status");
  if (!status) fail("no setup status");
  const std::string body = std::string("{\"password\":\"") + kPassword + "\"}";
  const bool fresh = status->body.find("\"needs_password_setup\":true") != std::string::npos;
  auto reply =
      http_call(kPanelPort, "POST", fresh ? "/api/setup-initial-password" : "/api/login", {}, body);
  if (!reply || reply->status != 200)
    fail("cannot sign in: " + (reply ? reply->body : std::string("no answer")));
  const std::smatch match = [&] {
    std::smatch m;
    std::regex_search(reply->body, m, std::regex("\"session\":\"([A-Za-z0-9_-]+)\""));
    return m;
  }();
  if (match.empty()) fail("no session in " + reply->body);
  return match[1];
}

// One GET /api/softether/hubs through the panel; its time in ms.
double panel_hubs(const std::string& token) {
  const Clock::time_point start = Clock::now();
  auto reply = http_call(kPanelPort, "GET", "/api/softether/hubs", token);
  const double ms = ms_since(start);
  if (!reply || reply->status != 200 || reply->body.find("\"DEFAULT\"") == std::string::npos)
    fail("the panel did not list the hubs: " + (reply ? reply->body : std::string("no answer")));
  return ms;
}

// The same script with the same password, run by hand; its time in ms.
double bare_hubs(const std::vector<std::string>& tool_argv) {
  const Clock::time_point start = Clock::now();
  std::string output;
  const int status = run_with_input(tool_argv, "HubList\n", &output);
  const double ms = ms_since(start);
  if (status != 0 || output.find("DEFAULT") == std::string::npos) fail("the bare tool run failed");
  return ms;
}

// Wall time of `count` calls of `call` started together on their own threads.
double together(int count, const std::function<void()>& call) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&] {
      ++ready;
      while (!go) std::this_thread::yield();
      call();
    });
  }
  while (ready < count) std::this_thread::yield();
  const Clock::time_point start = Clock::now();
  go = true;
  for (std::thread& thread : threads) thread.join();
  return ms_since(start);
}

std::string nginx_config(const fs::path& dir, const fs::path& public_dir) {
  return "daemon off;\nworker_processes 2;\npid " + (dir / "nginx.pid").string() + ";\nerror_log " +
         (dir / "error.log").string() +
         ";\nevents { worker_connections 1024; }\nhttp {\n  access_log off;\n  sendfile on;\n"
         "  tcp_nopush on;\n  default_type application/octet-stream;\n  client_body_temp_path " +
         (dir / "tmp").string() +
         ";\n  server {\n    listen 127.0.0.1:" + std::to_string(kNginxPort) +
         ";\n    location /static/ { alias " + public_dir.string() + "/; }\n  }\n}\n";
}

// Requests per second that wrk reports for `url`.
double wrk_rate(const std::string& url, int seconds) {
  std::string output;
  const int status = run_with_input(
      {"/usr/bin/wrk", "-t2", "-c32", "-d" + std::to_string(seconds) + "s", url}, "", &output);
  std::smatch match;
  if (status != 0 || !std::regex_search(output, match, std::regex("Requests/sec:\\s*([0-9.]+)")))
    fail("wrk failed on " + url + ":\n" + output);
  if (output.find("Non-2xx") != std::string::npos ||
      output.find("Socket errors") != std::string::npos)
    fail("wrk saw errors on " + url + ":\n" + output);
  return std::stod(match[1]);
}

std::string figures(const std::vector<double>& values, int decimals = 1) {
  std::string text;
  char buffer[32];
  for (double v : values) {
    std::snprintf(buffer, sizeof buffer, "%s%.*f", text.empty() ? "" : " ", decimals, v);
    text += buffer;
  }
  return text;
}

Options parse_options(int argc, char** argv) {
  Options options;
  if (argc < 2) fail("usage: panel_bench EXE [--pairs N] [--clients N] [--rounds N] ...");
  options.exe = argv[1];
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (name == "--pairs")
      options.pairs = value;
    else if (name == "--clients")
      options.clients = value;
    else if (name == "--rounds")
      options.rounds = value;
    else if (name == "--startups")
      options.startups = value;
    else if (name == "--wrk-seconds")
      options.wrk_seconds = value;
    else if (name == "--wrk-rounds")
      options.wrk_rounds = value;
    else
      fail("unknown option " + name);
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  // Every client of the benchmark is 127.0.0.1, and a closed connection may
  // still count for a moment when the next one opens.
  ::setenv("MAX_CONNECTIONS_PER_ADDRESS", "1024", 1);
  const fs::path base = make_base_dir(options.exe);

  // Footprint: fresh processes, nothing in the credential file yet.
  const Startup startup = measure_startup(base, options.startups);

  Child panel({(base / "tarnwick-admin").string()}, (base / "panel.log").string());
  wait_for_first_answer(Clock::now());
  const std::string token = session_token();

  // The tool the panel runs, found as the panel finds it, with its arguments.
  set_base_dir(base);
  read_softether_settings();
  const std::vector<std::string> tool_argv = {find_vpncmd(), SOFTETHER_HOST + ":" + SOFTETHER_PORT,
                                              "/SERVER", std::string("/PASSWORD:") + kPassword};

  for (int i = 0; i < 2; ++i) {
    panel_hubs(token);
    bare_hubs(tool_argv);
  }

  // Overhead: interleaved pairs, the order swapped every pair so that drift
  // in the machine's load falls on both sides alike.
  std::vector<double> panel_ms, bare_ms, pair_ratios;
  for (int i = 0; i < options.pairs; ++i) {
    double p, b;
    if (i % 2 == 0) {
      p = panel_hubs(token);
      b = bare_hubs(tool_argv);
    } else {
      b = bare_hubs(tool_argv);
      p = panel_hubs(token);
    }
    panel_ms.push_back(p);
    bare_ms.push_back(b);
    pair_ratios.push_back(p / b);
  }

  // Concurrency: rounds of N panel requests at once against N bare runs.
  std::vector<double> panel_wall, bare_wall, wall_ratios;
  for (int round = 0; round < options.rounds; ++round) {
    double p, b;
    auto run_panel = [&] { return together(options.clients, [&] { panel_hubs(token); }); };
    auto run_bare = [&] { return together(options.clients, [&] { bare_hubs(tool_argv); }); };
    if (round % 2 == 0) {
      p = run_panel();
      b = run_bare();
    } else {
      b = run_bare();
      p = run_panel();
    }
    panel_wall.push_back(p);
    bare_wall.push_back(b);
    wall_ratios.push_back(p / b);
  }

  // Plain HTTP: the same file from the panel and from nginx, alternately.
  const fs::path nginx_dir = base / "nginx";
  fs::create_directories(nginx_dir / "tmp");
  std::ofstream(nginx_dir / "nginx.conf") << nginx_config(nginx_dir, base / "public");
  Child nginx(
      {"/usr/sbin/nginx", "-p", nginx_dir.string(), "-c", (nginx_dir / "nginx.conf").string()},
      (nginx_dir / "stdout.log").string());
  for (int i = 0; i < 200; ++i) {
    if (auto reply = http_call(kNginxPort, "GET", std::string("/static/") + kStaticFile); reply)
      break;
    ::usleep(10 * 1000);
  }
  for (std::uint16_t port : {kPanelPort, kNginxPort}) {
    auto reply = http_call(port, "GET", std::string("/static/") + kStaticFile);
    if (!reply || reply->status != 200 || reply->body.size() != kStaticBytes)
      fail("port " + std::to_string(port) + " does not serve the file");
  }
  const std::string path = std::string("/static/") + kStaticFile;
  std::vector<double> panel_rps, nginx_rps;
  for (int round = 0; round < options.wrk_rounds; ++round) {
    panel_rps.push_back(
        wrk_rate("http://127.0.0.1:" + std::to_string(kPanelPort) + path, options.wrk_seconds));
    nginx_rps.push_back(
        wrk_rate("http://127.0.0.1:" + std::to_string(kNginxPort) + path, options.wrk_seconds));
  }
  nginx.stop(SIGQUIT);

  ::usleep(1000 * 1000);
  const long rss_after_load = resident_kib(panel.pid());
  panel.stop(SIGKILL);
  fs::remove_all(base);

  const double overhead = median(pair_ratios);
  const double concurrency = median(wall_ratios);
  const double rps_ratio = median(panel_rps) / median(nginx_rps);
  const double idle_mib = median(startup.idle_rss_kib) / 1024;
  const double first_answer = median(startup.first_answer_ms);
  auto verdict = [](bool met) { return met ? "met" : "MISSED"; };

  std::printf(
      "| Measure | Panel | Baseline | Ratio (median) | Goal | |\n|---|---|---|---|---|---|\n");
  std::printf(
      "| GET /api/softether/hubs vs bare vpncmd, %d interleaved pairs | %.1f ms | %.1f ms | %.3f | "
      "<= 1.02 | %s |\n",
      options.pairs, median(panel_ms), median(bare_ms), overhead, verdict(overhead <= 1.02));
  std::printf(
      "| %d concurrent requests vs %d concurrent bare runs, %d rounds (wall) | %.0f ms | %.0f ms | "
      "%.3f | <= 1.10 | %s |\n",
      options.clients, options.clients, options.rounds, median(panel_wall), median(bare_wall),
      concurrency, verdict(concurrency <= 1.10));
  std::printf(
      "| 4 KiB file under /static, wrk -t2 -c32 -d%ds, %d rounds, vs nginx (2 workers) | %.0f "
      "req/s | %.0f req/s | %.3f | >= 1.00 | %s |\n",
      options.wrk_seconds, options.wrk_rounds, median(panel_rps), median(nginx_rps), rps_ratio,
      verdict(rps_ratio >= 1.0));
  std::printf("| Idle resident memory after start, %d starts | %.2f MiB | | | <= 8 MiB | %s |\n",
              options.startups, idle_mib, verdict(idle_mib <= 8));
  std::printf("| Idle resident memory after the runs above | %.2f MiB | | | | |\n",
              rss_after_load / 1024.0);
  std::printf("| Start to first answer, %d starts | %.1f ms | | | <= 50 ms | %s |\n",
              options.startups, first_answer, verdict(first_answer <= 50));
  std::printf("\nRaw figures:\n\n");
  std::printf("- panel ms: %s\n- bare ms: %s\n- pair ratios: %s\n", figures(panel_ms).c_str(),
              figures(bare_ms).c_str(), figures(pair_ratios, 3).c_str());
  std::printf("- concurrent panel wall ms: %s\n- concurrent bare wall ms: %s\n",
              figures(panel_wall).c_str(), figures(bare_wall).c_str());
  std::printf("- panel req/s: %s\n- nginx req/s: %s\n", figures(panel_rps).c_str(),
              figures(nginx_rps).c_str());
  std::printf("- first answer ms: %s\n- idle RSS KiB: %s\n",
              figures(startup.first_answer_ms).c_str(), figures(startup.idle_rss_kib).c_str());
  return 0;
}
