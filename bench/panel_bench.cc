// The panel against the bare tool and against nginx, measured side by side in
// one run inside the sandbox, beside the real VPN server (127.0.0.1:5555,
// empty administrator password at start). Prints figures in Markdown; fails
// only when a measurement could not be made, never because a figure is poor.
//
// Usage: panel_bench EXE [--pairs N] [--clients N] [--rounds N] [--startups N]
//                        [--wrk-seconds N] [--wrk-rounds N] [--cascades N]
// EXE is a release build of tarnwick-admin; it is copied into a fresh base
// directory and always listens on port 8080. The panel runs with its held
// tool sessions (VPNCMD_SESSIONS unset: 4), and once more with
// VPNCMD_SESSIONS=0 for the cascade list; for the static file it and nginx
// are pinned to cores 0 and 1 (taskset), wrk to the cores after them.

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
#include <iterator>
#include <memory>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bridge/command_runner.h"
#include "bridge/places.h"
#include "bridge/tool_session.h"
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
// Where the packaged VPN server keeps its own log files (in the sandbox, a
// fresh directory).
constexpr const char* kServerLogDir = "/var/log/softether/server_log";
constexpr std::size_t kLogBytes = 31u << 20;
constexpr int kLogClients = 16;

struct Options {
  std::string exe;
  int pairs = 25;
  int clients = 32;
  int rounds = 7;
  int startups = 15;
  int wrk_seconds = 5;
  int wrk_rounds = 3;
  int cascades = 30;
  int cascade_lists = 9;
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

// One GET of `target` through the panel, which must answer 200 holding
// `expect`; its time in ms.
double panel_get(const std::string& token, const std::string& target, const std::string& expect) {
  const Clock::time_point start = Clock::now();
  auto reply = http_call(kPanelPort, "GET", target, token);
  const double ms = ms_since(start);
  if (!reply || reply->status != 200 || reply->body.find(expect) == std::string::npos)
    fail(target + ": " + (reply ? reply->body.substr(0, 300) : std::string("no answer")));
  return ms;
}

// The same HubList over one session of the tool that stays signed in: the
// floor under any panel request.
double held_hubs(ToolSession& session) {
  const Clock::time_point start = Clock::now();
  const CommandResult result =
      session.run("HubList", ToolSession::Clock::now() + std::chrono::seconds(15)).result;
  const double ms = ms_since(start);
  if (result.code != 0 || result.stdout_text.find("DEFAULT") == std::string::npos)
    fail("the held session did not list the hubs");
  return ms;
}

// The tool processes `parent` runs, with their resident sets in KiB.
std::vector<std::pair<pid_t, long>> tools_of(pid_t parent) {
  std::vector<std::pair<pid_t, long>> tools;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 4 > text.size()) continue;
    if (std::atoi(text.c_str() + close + 4) != parent) continue;
    const pid_t pid = std::stoi(name);
    tools.emplace_back(pid, resident_kib(pid));
  }
  return tools;
}

// The panel from `base`, with `sessions` as VPNCMD_SESSIONS (empty: unset)
// and, when `cores` is given, pinned to them.
std::unique_ptr<Child> start_panel(const fs::path& base, const std::string& sessions,
                                   const std::string& cores = {}) {
  if (sessions.empty())
    ::unsetenv("VPNCMD_SESSIONS");
  else
    ::setenv("VPNCMD_SESSIONS", sessions.c_str(), 1);
  std::vector<std::string> argv = {(base / "tarnwick-admin").string()};
  if (!cores.empty()) argv.insert(argv.begin(), {"/usr/bin/taskset", "-c", cores});
  auto panel = std::make_unique<Child>(argv, (base / "panel.log").string());
  ::unsetenv("VPNCMD_SESSIONS");
  if (panel->pid() < 0) fail("cannot start the panel");
  wait_for_first_answer(Clock::now());
  return panel;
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
  // On cores of its own, away from the two the servers have.
  const unsigned cores = std::thread::hardware_concurrency();
  const std::string wrk_cores = cores > 3 ? "2-" + std::to_string(std::min(cores - 1, 5u)) : "0-1";
  const int status = run_with_input({"/usr/bin/taskset", "-c", wrk_cores, "/usr/bin/wrk", "-t2",
                                     "-c32", "-d" + std::to_string(seconds) + "s", url},
                                    "", &output);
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
    else if (name == "--cascades")
      options.cascades = value;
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

  // Footprint: fresh processes, nothing in the credential file yet, no tool
  // session open.
  const Startup startup = measure_startup(base, options.startups);

  std::unique_ptr<Child> panel = start_panel(base, "");
  std::string token = session_token();

  // The tool the panel runs, found as the panel finds it, with its arguments.
  set_base_dir(base);
  read_softether_settings(kVpnServerConfigDirs.front());
  const std::vector<std::string> tool_argv = {find_vpncmd(), SOFTETHER_HOST + ":" + SOFTETHER_PORT,
                                              "/SERVER", std::string("/PASSWORD:") + kPassword};
  CommandResult failure;
  std::unique_ptr<ToolSession> held =
      ToolSession::open(kPassword, ToolSession::Clock::now() + std::chrono::seconds(15), failure);
  if (!held) fail("cannot open a held session: " + failure.stderr_text);

  for (int i = 0; i < 3; ++i) {
    panel_hubs(token);
    bare_hubs(tool_argv);
    held_hubs(*held);
  }

  // Overhead: interleaved triples, the order turned every time so that drift
  // in the machine's load falls on every side alike.
  std::vector<double> panel_ms, bare_ms, held_ms, bare_ratios, held_ratios;
  for (int i = 0; i < options.pairs; ++i) {
    double p = 0, b = 0, h = 0;
    switch (i % 3) {
      case 0:
        p = panel_hubs(token), b = bare_hubs(tool_argv), h = held_hubs(*held);
        break;
      case 1:
        b = bare_hubs(tool_argv), h = held_hubs(*held), p = panel_hubs(token);
        break;
      default:
        h = held_hubs(*held), p = panel_hubs(token), b = bare_hubs(tool_argv);
        break;
    }
    panel_ms.push_back(p);
    bare_ms.push_back(b);
    held_ms.push_back(h);
    bare_ratios.push_back(p / b);
    held_ratios.push_back(p / h);
  }
  held->close(ToolSession::Clock::now() + std::chrono::seconds(1));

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

  // A hub with many cascade connections, listed with their settings.
  std::string create = "Hub DEFAULT\n";
  for (int i = 0; i < options.cascades; ++i)
    create += "CascadeCreate bench" + std::to_string(i) +
              " /SERVER:127.0.0.1:5555 /HUB:DEFAULT /USERNAME:bench\n";
  if (run_with_input(tool_argv, create) != 0) fail("cannot create the cascade connections");
  const std::string cascades = "/api/softether/cascade/DEFAULT";
  const std::string last_cascade = "bench" + std::to_string(options.cascades - 1);
  std::vector<double> cascade_pool_ms, cascade_bare_ms;
  panel_get(token, cascades, last_cascade);
  for (int i = 0; i < options.cascade_lists; ++i) {
    cascade_pool_ms.push_back(panel_get(token, cascades, last_cascade));
    cascade_bare_ms.push_back(bare_hubs(tool_argv));
  }

  // Memory once sessions are held: the panel and each of its tool processes.
  ::usleep(500 * 1000);
  const long rss_with_sessions = resident_kib(panel->pid());
  const std::vector<std::pair<pid_t, long>> tools = tools_of(panel->pid());
  panel->stop(SIGTERM);

  // The same list with one fresh tool run per request.
  panel = start_panel(base, "0");
  token = session_token();
  std::vector<double> cascade_one_off_ms, hubs_one_off_ms;
  panel_get(token, cascades, last_cascade);
  for (int i = 0; i < options.cascade_lists; ++i) {
    cascade_one_off_ms.push_back(panel_get(token, cascades, last_cascade));
    hubs_one_off_ms.push_back(panel_hubs(token));
    cascade_bare_ms.push_back(bare_hubs(tool_argv));
  }
  panel->stop(SIGTERM);
  std::string remove = "Hub DEFAULT\n";
  for (int i = 0; i < options.cascades; ++i)
    remove += "CascadeDelete bench" + std::to_string(i) + "\n";
  run_with_input(tool_argv, remove);

  // Log downloads: 16 clients at once fetch a 31 MiB server log (retrying
  // while the panel's downloads under way are at their bound), measured by
  // the panel's peak resident set over a fresh start.
  panel = start_panel(base, "");
  token = session_token();
  // A day the server does not write to itself.
  const std::string log_name = "vpn_20000101.log";
  const fs::path log_file = fs::path(kServerLogDir) / log_name;
  fs::create_directories(log_file.parent_path());
  {
    std::ofstream log(log_file, std::ios::binary | std::ios::trunc);
    const std::string line = "2026-12-21 10:00:00.000 a line of the server log, 64 bytes long\n";
    for (std::size_t written = 0; written < kLogBytes; written += line.size()) log << line;
  }
  const std::size_t log_bytes = fs::file_size(log_file);
  std::atomic<int> whole_logs{0};
  const double logs_wall = together(kLogClients, [&] {
    const auto give_up = Clock::now() + std::chrono::minutes(5);
    while (Clock::now() < give_up) {
      auto reply =
          http_call(kPanelPort, "GET", "/api/softether/logs/server_log%2F" + log_name, token);
      if (reply && reply->status == 503) {
        ::usleep(100 * 1000);
        continue;
      }
      if (reply && reply->status == 200 && reply->body.size() == log_bytes) ++whole_logs;
      return;
    }
  });
  if (whole_logs != kLogClients) fail("not every client got the whole log file");
  const long logs_peak_kib = peak_resident_kib(panel->pid());
  panel->stop(SIGTERM);
  fs::remove(log_file);

  // Plain HTTP: the same file from the panel and from nginx, alternately,
  // both on cores 0 and 1.
  panel = start_panel(base, "", "0,1");
  const fs::path nginx_dir = base / "nginx";
  fs::create_directories(nginx_dir / "tmp");
  std::ofstream(nginx_dir / "nginx.conf") << nginx_config(nginx_dir, base / "public");
  Child nginx({"/usr/bin/taskset", "-c", "0,1", "/usr/sbin/nginx", "-p", nginx_dir.string(), "-c",
               (nginx_dir / "nginx.conf").string()},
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
  panel->stop(SIGKILL);
  fs::remove_all(base);

  const double bare_ratio = median(panel_ms) / median(bare_ms);
  const double held_ratio = median(panel_ms) / median(held_ms);
  const double concurrency = median(wall_ratios);
  const double one_bare = median(cascade_bare_ms);
  const double cascade_pool = median(cascade_pool_ms) / one_bare;
  const double cascade_one_off = median(cascade_one_off_ms) / one_bare;
  const double rps_ratio = median(panel_rps) / median(nginx_rps);
  const double idle_mib = median(startup.idle_rss_kib) / 1024;
  const double first_answer = median(startup.first_answer_ms);
  long tools_kib = 0;
  for (const auto& tool : tools) tools_kib += tool.second;
  auto verdict = [](bool met) { return met ? "met" : "MISSED"; };

  std::printf(
      "| Measure | Panel | Baseline | Ratio (median) | Goal | |\n|---|---|---|---|---|---|\n");
  std::printf(
      "| GET /api/softether/hubs vs a fresh bare vpncmd run, %d interleaved triples | %.2f ms | "
      "%.1f ms | %.4f | <= 0.05 | %s |\n",
      options.pairs, median(panel_ms), median(bare_ms), bare_ratio, verdict(bare_ratio <= 0.05));
  std::printf(
      "| GET /api/softether/hubs vs HubList over a held session (the floor) | %.2f ms | %.2f ms | "
      "%.2f | <= 3 | %s |\n",
      median(panel_ms), median(held_ms), held_ratio, verdict(held_ratio <= 3));
  std::printf(
      "| %d concurrent requests vs %d concurrent bare runs, %d rounds (wall) | %.1f ms | %.0f ms | "
      "%.4f | <= 0.1 | %s |\n",
      options.clients, options.clients, options.rounds, median(panel_wall), median(bare_wall),
      concurrency, verdict(concurrency <= 0.1));
  std::printf(
      "| GET /api/softether/cascade/DEFAULT, %d connections, held sessions, vs one bare run | "
      "%.1f ms | %.1f ms | %.3f | <= 2 | %s |\n",
      options.cascades, median(cascade_pool_ms), one_bare, cascade_pool,
      verdict(cascade_pool <= 2));
  std::printf(
      "| The same with VPNCMD_SESSIONS=0 (one run of %d commands) | %.1f ms | %.1f ms | %.3f | "
      "<= 1.5 | %s |\n",
      1 + 2 * (options.cascades + 1), median(cascade_one_off_ms), one_bare, cascade_one_off,
      verdict(cascade_one_off <= 1.5));
  std::printf("| GET /api/softether/hubs with VPNCMD_SESSIONS=0 | %.1f ms | %.1f ms | %.3f | | |\n",
              median(hubs_one_off_ms), one_bare, median(hubs_one_off_ms) / one_bare);
  std::printf(
      "| 4 KiB file under /static, both on cores 0,1 (taskset), wrk -t2 -c32 -d%ds on others, %d "
      "rounds, vs nginx (2 workers) | %.0f req/s | %.0f req/s | %.3f | >= 1.00 | %s |\n",
      options.wrk_seconds, options.wrk_rounds, median(panel_rps), median(nginx_rps), rps_ratio,
      verdict(rps_ratio >= 1.0));
  std::printf(
      "| Idle resident memory after start, no session open, %d starts | %.2f MiB | | | <= 8 MiB | "
      "%s |\n",
      options.startups, idle_mib, verdict(idle_mib <= 8));
  std::printf(
      "| After the runs above: the panel, and its %zu held tool processes together | %.2f MiB + "
      "%.2f MiB | | | shown | |\n",
      tools.size(), rss_with_sessions / 1024.0, tools_kib / 1024.0);
  std::printf("| Start to first answer, %d starts | %.1f ms | | | <= 50 ms | %s |\n",
              options.startups, first_answer, verdict(first_answer <= 50));
  std::printf(
      "| Peak resident memory, %d clients at once downloading a %.0f MiB log (%.1f s wall) | "
      "%.2f MiB | | | < 64 MiB | %s |\n",
      kLogClients, log_bytes / 1048576.0, logs_wall / 1000, logs_peak_kib / 1024.0,
      verdict(logs_peak_kib < 64 * 1024));
  std::printf("\nRaw figures:\n\n");
  std::printf("- panel ms: %s\n- bare ms: %s\n- held-session ms: %s\n",
              figures(panel_ms, 2).c_str(), figures(bare_ms).c_str(), figures(held_ms, 2).c_str());
  std::printf("- concurrent panel wall ms: %s\n- concurrent bare wall ms: %s\n",
              figures(panel_wall).c_str(), figures(bare_wall).c_str());
  std::printf("- cascade list ms, held: %s\n- cascade list ms, VPNCMD_SESSIONS=0: %s\n",
              figures(cascade_pool_ms).c_str(), figures(cascade_one_off_ms).c_str());
  std::printf("- bare runs beside the cascade lists ms: %s\n", figures(cascade_bare_ms).c_str());
  std::string per_tool;
  for (const auto& tool : tools)
    per_tool += (per_tool.empty() ? "" : " ") + std::to_string(tool.second);
  std::printf("- held tool processes' RSS KiB: %s\n", per_tool.c_str());
  std::printf("- panel req/s: %s\n- nginx req/s: %s\n", figures(panel_rps).c_str(),
              figures(nginx_rps).c_str());
  std::printf("- first answer ms: %s\n- idle RSS KiB: %s\n",
              figures(startup.first_answer_ms).c_str(), figures(startup.idle_rss_kib).c_str());
  return 0;
}
