// What the service must withstand beyond single requests: many tool-backed
// requests leave no descriptor and no child process behind, a kill -9 in the
// middle of password changes never leaves a torn credential file, and a crowd
// of keep-alive connections is served without errors. Each test is bounded in
// time (the longest, the load, runs for ten seconds) and sends traffic to
// loopback only.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "access/credential_file.h"
#include "access/panel_sessions.h"
#include "access/password_change.h"
#include "bridge/session_pool.h"
#include "core/settings.h"
#include "host/http_server.h"
#include "host/routes.h"
#include "support/http_client.h"
#include "support/http_test_server.h"
#include "support/raw_socket.h"
#include "support/temp_dir.h"
#include "support/tool_scenario.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The processes whose parent is this one, as "pid state" texts.
std::vector<std::string> children() {
  std::vector<std::string> found;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream rest(line.substr(name_end + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) found.push_back(entry.path().filename().string() + " " + state);
  }
  return found;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class RobustnessTest : public HttpServerTest {};

TEST_F(RobustnessTest, ManyToolRunsLeaveNoDescriptorsOrChildren) {
  ToolScenario tool(base_dir());
  tool.on("HubList").succeed("Virtual Hub Name|DEFAULT\nStatus|Online\n");
  // The hub selection and the list, each with its marker.
  const std::string both_done =
      "The command completed successfully.\n\nThe command completed successfully.\n\n";
  tool.on("UserList").answer(0, both_done, "Error occurred. (Error code: 29)\n");
  // Output on both pipes (filling them is the process layer's own test).
  tool.on("SessionList")
      .answer(0, both_done + std::string(8 * 1024, 's'), std::string(8 * 1024, 'e'));
  const char* const kTargets[] = {"/api/softether/hubs", "/api/softether/hubs/DEFAULT/users",
                                  "/api/softether/hubs/DEFAULT/sessions/detail"};

  // Whatever is opened once and kept (the worker threads, the event loop of
  // each I/O thread, which takes connections in turn) is opened here, before
  // the count.
  HttpClient warm = signed_in_client();
  const std::size_t warm_runs = 3 * std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t i = 0; i < warm_runs; ++i) ASSERT_EQ(200, warm.get(kTargets[i % 3]).status);
  std::this_thread::sleep_for(200ms);
  // Held sessions are counted apart: none is open at the first count.
  TOOL_SESSIONS.close_all();
  const std::size_t before = open_descriptors();

  // Through as many sessions as are held (VPNCMD_SESSIONS), or one-off ones.
  constexpr int kThreads = 16;
  constexpr int kPerThread = 13;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      HttpClient http = signed_in_client();
      for (int i = 0; i < kPerThread; ++i) {
        if (http.get(kTargets[(t + i) % 3]).status != 200) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  std::size_t requests = 0;
  for (const std::string& command : tool.commands()) requests += !command.starts_with("Hub ");
  EXPECT_EQ(warm_runs + kThreads * kPerThread, requests);

  // Beyond the held sessions' tools, no child is left.
  std::vector<std::string> held;
  for (pid_t pid : TOOL_SESSIONS.idle_pids()) held.push_back(std::to_string(pid) + " S");
  std::vector<std::string> now = children();
  std::sort(held.begin(), held.end());
  std::sort(now.begin(), now.end());
  EXPECT_EQ(held, now);
  EXPECT_LE(held.size(), static_cast<std::size_t>(std::max(VPNCMD_SESSIONS, 0)));
  // Nor once they are closed, as at shutdown.
  TOOL_SESSIONS.close_all();

  // The server closes its side of each connection a moment after the client.
  std::size_t after = open_descriptors();
  for (Clock::time_point deadline = Clock::now() + 5s; after > before && Clock::now() < deadline;
       after = open_descriptors())
    std::this_thread::sleep_for(50ms);
  EXPECT_LE(after, before);
  EXPECT_EQ(std::vector<std::string>{}, children());
}

// Kibibytes of a "Vm...:" line of /proc/self/status.
std::size_t status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stoul(line.substr(field.size()));
  return 0;
}

struct Fetched {
  int status = 0;
  std::size_t body_bytes = 0;
};

// Sends `request` (which asks to close) on a connection of its own and reads
// the answer into one small buffer, keeping nothing of its body but the
// count, so that the test's own memory does not grow with the file.
Fetched fetch_discarding(std::uint16_t port, const std::string& request) {
  Fetched fetched;
  const RawSocket socket = connect_loopback(port);
  if (!send_all(socket, request)) {
    close_socket(socket);
    return fetched;
  }
  std::vector<char> buffer(64 * 1024);
  std::string head;
  bool in_body = false;
  for (;;) {
    if (!wait_readable(socket, 60'000)) break;
    bool reset = false;
    const long got = receive_some(socket, buffer.data(), buffer.size(), false, reset);
    if (got <= 0) break;
    if (in_body) {
      fetched.body_bytes += static_cast<std::size_t>(got);
      continue;
    }
    head.append(buffer.data(), static_cast<std::size_t>(got));
    if (const std::size_t end = head.find("\r\n\r\n"); end != std::string::npos) {
      in_body = true;
      fetched.body_bytes = head.size() - end - 4;
      fetched.status = std::stoi(head.substr(9, 3));
    }
  }
  close_socket(socket);
  return fetched;
}

// Sixteen clients downloading a 31 MiB log at once, each retrying while the
// downloads under way are at their bound, all get the whole file, and the
// process's peak memory grows by less than three copies of it. (Read whole
// into its answer, each download once held the file three times over: some
// 48 copies for this load.) The test's own client threads are new in each
// round, and under the sanitizers each thread's allocator cache and fake
// stack count too, the more so on a loaded machine (up to 1.7 copies seen on
// two busy cores); `make bench` holds the release build to 64 MiB for the
// same load.
TEST_F(RobustnessTest, LogDownloadsStreamWithoutHoldingTheFile) {
  ToolScenario tool(base_dir());
  const std::string line = "2026-12-21 10:00:00.000 a line of the server log, 64 bytes long\n";
  const int kLines = (31 << 20) / static_cast<int>(line.size());
  const std::size_t file_bytes = line.size() * kLines;
  tool.on("LogFileGet").writes_repeated("download.log", line, kLines).succeed();
  const std::string request =
      "GET /api/softether/logs/server_log%2Fvpn_20261221.log HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Connection: close\r\nAuthorization: Bearer " +
      create_session() + "\r\n\r\n";

  auto download_all = [&] {
    std::vector<Fetched> fetched(16);
    std::vector<std::thread> clients;
    for (Fetched& mine : fetched)
      clients.emplace_back([&, port = port()] {
        const auto deadline = Clock::now() + 120s;
        do {
          mine = fetch_discarding(port, request);
          if (mine.status == 503) std::this_thread::sleep_for(50ms);
        } while (mine.status == 503 && Clock::now() < deadline);
      });
    for (std::thread& client : clients) client.join();
    for (const Fetched& mine : fetched) {
      EXPECT_EQ(200, mine.status);
      EXPECT_EQ(file_bytes, mine.body_bytes);
    }
  };
  // A first round starts the threads and fills the allocator's caches,
  // which stay whatever the answers hold; the second is measured.
  download_all();
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
  const std::size_t before_kib = status_kib("VmRSS:");
  download_all();
  const std::size_t peak_kib = status_kib("VmHWM:");
  const std::size_t growth_kib = peak_kib - std::min(before_kib, peak_kib);

  RecordProperty("peak_growth_kib", std::to_string(growth_kib));
  EXPECT_LT(growth_kib * 1024, 3 * file_bytes) << growth_kib << " KiB";
}

TEST_F(RobustnessTest, AnswersWideBodiesPromptly) {
  // As many distinct keys as the body limit holds: some 6k. Parsing them must
  // cost about n log n, not n squared.
  std::string body = "{";
  for (int i = 0; body.size() + 32 < kDefaultBodyBytes; ++i)
    body += "\"k" + std::to_string(i) + "\":0,";
  body += "\"last\":0}";
  const Clock::time_point start = Clock::now();
  // Without a name the hub is refused before any tool runs.
  EXPECT_EQ(422, signed_in_client().request("POST", "/api/softether/hubs", body).status);
  EXPECT_LT(Clock::now() - start, 10s);
}

// The credential file as a save writes it for `password`: the carried
// entries, then SERVER_PASSWORD. About 1 MiB, so that a save lasts a while.
std::string credential_file_for(const std::string& password) {
  std::string text;
  for (int i = 0; i < 64; ++i)
    text += "FILLER_" + std::to_string(i) + "=" + std::string(16 * 1024, 'a' + i % 26) + "\n";
  return text + "SERVER_PASSWORD=" + password + "\n";
}

// The forked service: serves on loopback, and changes the password back and
// forth through its own HTTP API for as long as it lives, writing one byte to
// `report` once it serves. Never returns; exits 3 when a change is not
// answered 200.
[[noreturn]] void serve_and_change_passwords(int report, const std::string& first,
                                             const std::string& second) {
  HttpServerOptions options;
  options.address = "127.0.0.1";
  options.port = 0;
  HttpServer server(options);
  server.start();
  HttpClient http(server.port());
  http.set_bearer(create_session());
  if (::write(report, "x", 1) != 1) ::_exit(4);
  for (;;) {
    const std::string stored = get_current_password();
    const std::string next = stored == first ? second : first;
    try {
      const HttpReply reply = http.post("/api/system/change-password",
                                        {{"current_password", stored}, {"new_password", next}});
      if (reply.status != 200) ::_exit(3);
    } catch (...) {
      ::_exit(3);
    }
  }
}

// Waits up to `timeout` for something to read from `fd` and reads it; false
// when nothing came.
bool read_report(int fd, std::chrono::milliseconds timeout) {
  pollfd ready{fd, POLLIN, 0};
  char buffer[4096];
  return ::poll(&ready, 1, static_cast<int>(timeout.count())) == 1 &&
         ::read(fd, buffer, sizeof buffer) > 0;
}

// Watches `dir` for new entries. In the test's base directory the only ones
// are the new files of saves of the credential file (".env.XXXXXX"): the
// stand-in tool keeps its records in a folder made before the watch.
class SaveWatch {
 public:
  explicit SaveWatch(const fs::path& dir) : fd_(::inotify_init1(IN_CLOEXEC)) {
    ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE);
  }
  ~SaveWatch() { ::close(fd_); }
  SaveWatch(const SaveWatch&) = delete;
  SaveWatch& operator=(const SaveWatch&) = delete;

  // Readable once an entry was created since the last read.
  int fd() const { return fd_; }

 private:
  int fd_;
};

TEST(RobustnessCrashTest, KillDuringPasswordChangesLeavesTheOldOrTheNewFile) {
  // fork() is safe only while this process has a single thread.
  std::size_t threads = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++threads;
  ASSERT_EQ(1u, threads) << "run this test in a process of its own";

  TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  set_base_dir(base);
  PANEL_SESSIONS.clear();
  ToolScenario tool(base);
  tool.on("ServerPasswordSet").succeed();
  tool.on("ServerInfoGet").succeed("Server Name|vpn\n");
  const std::string kFirst = "first-password", kSecond = "second-password";
  const std::string first_file = credential_file_for(kFirst);
  const std::string second_file = credential_file_for(kSecond);
  { std::ofstream(ENV_FILE, std::ios::binary) << first_file; }

  const SaveWatch saves(base);
  std::mt19937 random(std::random_device{}());
  int interrupted_saves = 0;
  for (int trial = 0; trial < 25; ++trial) {
    int report[2];
    ASSERT_EQ(0, ::pipe(report));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      serve_and_change_passwords(report[1], kFirst, kSecond);
    }
    ::close(report[1]);
    ASSERT_TRUE(read_report(report[0], 10s)) << "the service did not start";
    while (read_report(saves.fd(), 0ms)) {
    }

    // Kill at a random moment of a save: a save begins by creating its new
    // file beside the old one, and renames it over the old one when done.
    ASSERT_TRUE(read_report(saves.fd(), 20s)) << "no save began";
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ::close(report[0]);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the service ended by itself with status " << status;

    // Whole files only: a password, or one with the change's new password
    // pending beside it, which the next start settles.
    const std::string content = read_bytes(ENV_FILE);
    EXPECT_TRUE(content == first_file || content == second_file ||
                content == first_file + "PENDING_SERVER_PASSWORD=" + kSecond + "\n" ||
                content == second_file + "PENDING_SERVER_PASSWORD=" + kFirst + "\n")
        << "trial " << trial << ": a file of " << content.size() << " bytes";
    // A save killed before its rename leaves its new file beside the old one.
    for (const auto& entry : fs::directory_iterator(base)) {
      if (entry.path().filename().string().starts_with(".env.")) {
        ++interrupted_saves;
        fs::remove(entry.path());
      }
    }
  }
  settle_pending_password();
  EXPECT_EQ(std::nullopt, load_pending_password());
  const auto password = load_server_password();
  EXPECT_TRUE(password == kFirst || password == kSecond);
  RecordProperty("interrupted_saves", interrupted_saves);
  std::cout << "kills that interrupted a save: " << interrupted_saves << " of 25\n";
}

TEST_F(RobustnessTest, ServesTwoHundredKeepAliveConnectionsForTenSeconds) {
  constexpr int kConnections = 200;
  constexpr int kThreads = 8;
  const std::string token = create_session();
  // A protected route that the session check admits and body validation then
  // refuses: the bearer check, the router and the JSON answer under load,
  // with no tool run.
  const std::string request =
      "POST /api/system/change-password HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
      token + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";

  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int i = 0; i < kConnections; ++i)
    // Spread over addresses: one address holds at most 32 connections.
    connections.push_back(
        std::make_unique<RawConnection>(port(), "127.0.2." + std::to_string(1 + i % 8)));

  std::atomic<long> answered{0};
  std::atomic<long> errors{0};
  const Clock::time_point deadline = Clock::now() + 10s;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread keeps a request in flight on each of its connections.
      while (Clock::now() < deadline) {
        for (int c = t; c < kConnections; c += kThreads)
          if (!connections[c]->send(request)) ++errors;
        for (int c = t; c < kConnections; c += kThreads) {
          std::optional<HttpReply> reply = connections[c]->read_reply(10s);
          if (reply && reply->status == 422)
            ++answered;
          else
            ++errors;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(0, errors.load());
  EXPECT_GE(answered.load(), kConnections);
  std::cout << "answered " << answered.load() << " requests on " << kConnections
            << " connections\n";
  for (auto& connection : connections) EXPECT_FALSE(connection->closed_by_peer(0ms));
  connections.clear();

  HttpClient http = client();
  http.set_bearer(token);
  EXPECT_EQ(422, http.request("POST", "/api/system/change-password", "{}").status);
  EXPECT_EQ(401, client().request("POST", "/api/system/change-password", "{}").status);
  EXPECT_EQ(200, client().get("/openapi.json").status);
}

}  // namespace
