// The HTTP layer's own limits and its handling of requests it cannot take:
// each is answered with a JSON detail (or the connection closed) and the
// service goes on answering.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "access/panel_sessions.h"
#include "host/host_settings.h"
#include "support/http_client.h"
#include "support/http_test_server.h"

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

namespace {

HttpServerOptions short_deadlines() {
  HttpServerOptions options;
  options.request_timeout = seconds(1);
  options.head_timeout = seconds(1);
  options.idle_timeout = seconds(1);
  options.io_threads = 2;
  options.worker_threads = 4;
  return options;
}

class LimitsTest : public testing::Test {
 protected:
  // Sends `bytes` on a new connection; gives "{status} {detail}", then
  // " closed" when the server closed the connection after answering.
  std::string answer_to(const std::string& bytes) {
    RawConnection raw(server_.port());
    raw.send(bytes);
    std::optional<HttpReply> reply = raw.read_reply(seconds(10));
    if (!reply) return raw.closed_by_peer(seconds(0)) ? "closed" : "no answer";
    std::string line = std::to_string(reply->status) + " " + reply->detail();
    if (raw.closed_by_peer(seconds(5))) line += " closed";
    return line;
  }

  bool still_answers() { return server_.client().get("/api/nothing").status == 404; }

  TestServer server_{short_deadlines()};
};

std::string post_head(std::string_view target, std::string_view framing) {
  return "POST " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
         "Content-Type: application/json\r\n" + std::string(framing) + "\r\n";
}

TEST_F(LimitsTest, RefusesLongHeads) {
  std::string head =
      "GET /api/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Filler: " + std::string(20 * 1024, 'a') +
      "\r\n\r\n";
  EXPECT_EQ("431 Request Header Fields Too Large closed", answer_to(head));

  std::string fits =
      "GET /api/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nX-Filler: " +
      std::string(15 * 1024, 'a') + "\r\n\r\n";
  EXPECT_EQ("404 Not Found closed", answer_to(fits));
  EXPECT_TRUE(still_answers());
}

TEST_F(LimitsTest, RefusesBodiesBeyondTheirRoutesLimit) {
  // Sign-in takes 4 KiB, a route behind the session check 64 KiB, and a
  // request that reaches no route 4 KiB; an announced length beyond is
  // refused from the head alone, before any body byte comes.
  const std::string session = "Authorization: Bearer " + create_session() + "\r\n";
  EXPECT_EQ("413 Payload Too Large closed",
            answer_to(post_head("/api/login", "Content-Length: 4097\r\n")));
  EXPECT_EQ("413 Payload Too Large closed",
            answer_to(post_head("/api/softether/hubs", session + "Content-Length: 65537\r\n")));
  EXPECT_EQ("413 Payload Too Large closed",
            answer_to(post_head("/api/nothing", session + "Content-Length: 4097\r\n")));
  EXPECT_EQ("413 Payload Too Large closed", answer_to(post_head("/", "Content-Length: 4097\r\n")));
  EXPECT_EQ("413 Payload Too Large closed",
            answer_to(post_head("/api/login", "Content-Length: 2097152\r\n") +
                      std::string(2 * 1024 * 1024, ' ')));

  // Chunks count against the same limit, however they are cut.
  std::string chunked = post_head("/api/login", "Transfer-Encoding: chunked\r\n");
  for (int i = 0; i < 5; ++i) chunked += "400\r\n" + std::string(1024, ' ') + "\r\n";
  EXPECT_EQ("413 Payload Too Large closed", answer_to(chunked + "0\r\n\r\n"));
  EXPECT_EQ("413 Payload Too Large closed",
            answer_to(post_head("/api/login", "Transfer-Encoding: chunked\r\n") + "200000\r\n"));

  // A body of exactly the limit gets through to the next check.
  EXPECT_EQ(422, server_.client().request("POST", "/api/login", std::string(4096, ' ')).status);
  EXPECT_EQ(422, server_.signed_in_client()
                     .request("POST", "/api/softether/hubs", std::string(64 * 1024, ' '))
                     .status);
  EXPECT_TRUE(still_answers());
}

// A route behind the sign-in answers a request without a valid session from
// its head: no body byte is waited for, and none is budgeted.
TEST_F(LimitsTest, AnswersMissingSessionsBeforeTheBody) {
  const std::pair<std::string, std::string> cases[] = {
      {post_head("/api/softether/hubs", "Content-Length: 65536\r\n"), "401 No credentials closed"},
      {post_head("/api/softether/hubs", "Content-Length: 65537\r\n"), "401 No credentials closed"},
      {post_head("/api/softether/hubs", "Transfer-Encoding: chunked\r\n"),
       "401 No credentials closed"},
      {post_head("/api/softether/hubs", "Authorization: Bearer nope\r\nContent-Length: 10\r\n"),
       "401 Invalid credentials closed"},
      {post_head("/api/system/change-password",
                 "Authorization: Basic eDp5\r\nContent-Length: 10\r\n"),
       "401 Invalid credentials closed"},
  };
  for (const auto& [request, expected] : cases)
    EXPECT_EQ(expected, answer_to(request)) << testing::PrintToString(request);
}

TEST_F(LimitsTest, AnswersTheManyEmptyObjectsBodyAtOnce) {
  // 160k empty objects (480 KB) once cost 12 s of CPU in the parser.
  std::string body = R"({"password":"x","a":[)";
  for (int i = 0; i < 160'000; ++i) body += i == 0 ? "{}" : ",{}";
  body += "]}";
  Clock::time_point start = Clock::now();
  EXPECT_EQ(413, server_.client().request("POST", "/api/login", body).status);
  EXPECT_LT(Clock::now() - start, seconds(1));
}

TEST_F(LimitsTest, ChecksHostAndTransferCodingsFromTheHead) {
  const std::pair<std::string, std::string> cases[] = {
      {"GET /api/nothing HTTP/1.1\r\n\r\n", "400 Bad Request closed"},
      {"GET /api/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n",
       "400 Bad Request closed"},
      {"GET /api/nothing HTTP/1.0\r\n\r\n", "400 Bad Request closed"},
      {"GET /api/nothing HTTP/1.1\r\nHost: rebound.example\r\n\r\n",
       "421 Misdirected Request closed"},
      {"GET /api/nothing HTTP/1.1\r\nHost: rebound.example:8080\r\n\r\n",
       "421 Misdirected Request closed"},
      {"GET /api/nothing HTTP/1.1\r\nHost: 127.0.0.1:x\r\n\r\n", "421 Misdirected Request closed"},
      {"GET /api/nothing HTTP/1.1\r\nHost: \r\n\r\n", "421 Misdirected Request closed"},
      {post_head("/api/login", "Transfer-Encoding: gzip, chunked\r\n") + "2\r\n{}\r\n0\r\n\r\n",
       "501 Not Implemented closed"},
      {post_head("/api/login", "Transfer-Encoding: gzip\r\n") + "{}", "501 Not Implemented closed"},
      {post_head("/api/login", "Transfer-Encoding: chunked, chunked\r\n") + "0\r\n\r\n",
       "400 Bad Request closed"},
  };
  for (const auto& [request, expected] : cases)
    EXPECT_EQ(expected, answer_to(request)) << testing::PrintToString(request);

  for (const char* host :
       {"127.0.0.1", "localhost:8080", "LocalHost", "[::1]:8080", "10.0.0.7", "[2001:db8::1]"}) {
    std::string request =
        "GET /api/nothing HTTP/1.1\r\nHost: " + std::string(host) + "\r\nConnection: close\r\n\r\n";
    EXPECT_EQ("404 Not Found closed", answer_to(request)) << host;
  }
}

TEST(AllowedHostsTest, TakesOnlyTheListedNamesWhenSet) {
  TestServer server;
  ALLOWED_HOSTS = std::vector<std::string>{"panel.example"};
  HttpClient http = server.client();
  auto status_for = [&](const std::string& host) {
    RawConnection raw(server.port());
    raw.send("GET /api/nothing HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    std::optional<HttpReply> reply = raw.read_reply(seconds(5));
    return reply ? reply->status : 0;
  };
  EXPECT_EQ(404, status_for("Panel.Example:8080"));
  EXPECT_EQ(421, status_for("127.0.0.1"));
  EXPECT_EQ(421, status_for("localhost"));
  ALLOWED_HOSTS.reset();
  EXPECT_EQ(404, status_for("127.0.0.1"));
}

TEST(BodyBudgetTest, RefusesNewBodiesWhileTheBudgetIsHeld) {
  HttpServerOptions options;
  options.body_budget_bytes = 100 * 1024;
  TestServer server(options);
  const std::string head =
      "POST /api/softether/hubs HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
      create_session() + "\r\nContent-Type: application/json\r\nContent-Length: 60000\r\n\r\n";

  // The first body holds 60000 bytes of the budget from its head on, before
  // it has sent any of them.
  RawConnection first(server.port());
  ASSERT_TRUE(first.send(head));
  std::this_thread::sleep_for(milliseconds(200));
  RawConnection second(server.port(), "127.0.0.2");
  ASSERT_TRUE(second.send(head));
  std::optional<HttpReply> refused = second.read_reply(seconds(5));
  ASSERT_TRUE(refused);
  EXPECT_EQ(503, refused->status);
  EXPECT_EQ("Service Unavailable", refused->detail());
  EXPECT_EQ("1", refused->header("Retry-After"));
  // Requests without a body still pass.
  EXPECT_EQ(404, server.client().get("/api/nothing").status);

  // Once the first is answered, its share is free again.
  ASSERT_TRUE(first.send(std::string(60000, ' ')));
  std::optional<HttpReply> answered = first.read_reply(seconds(5));
  ASSERT_TRUE(answered);
  EXPECT_EQ(422, answered->status);
  RawConnection third(server.port());
  ASSERT_TRUE(third.send(head + std::string(60000, ' ')));
  std::optional<HttpReply> later = third.read_reply(seconds(5));
  ASSERT_TRUE(later);
  EXPECT_EQ(422, later->status);
}

// Gives `count` connections from each of `addresses` that send `head` and
// nothing more, once each has been answered or has been waiting a moment.
std::vector<std::unique_ptr<RawConnection>> announce(
    std::uint16_t port, int addresses, int count, const std::string& head,
    const std::string& first_address = "127.0.2.") {
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int a = 1; a <= addresses; ++a)
    for (int i = 0; i < count; ++i) {
      connections.push_back(
          std::make_unique<RawConnection>(port, first_address + std::to_string(a)));
      connections.back()->send(head);
    }
  return connections;
}

TEST(BodyBudgetTest, StrangersAnnouncingBodiesLeaveSignInWorking) {
  HttpServerOptions options;
  options.head_timeout = std::chrono::minutes(5);
  options.request_timeout = std::chrono::minutes(5);
  TestServer server(options);  // the default budget: 16 MiB
  server.store_password("secret");
  // Eight addresses with thirty-two connections each announce 64 KiB on a
  // route behind the sign-in (16 MiB in all), four more announce what
  // sign-in takes; none sends its body.
  auto big =
      announce(server.port(), 8, 32, post_head("/api/softether/hubs", "Content-Length: 65536\r\n"));
  auto open = announce(server.port(), 4, 32, post_head("/api/login", "Content-Length: 4096\r\n"),
                       "127.0.3.");
  for (auto& connection : big) {
    std::optional<HttpReply> reply = connection->read_reply(seconds(10));
    ASSERT_TRUE(reply);
    EXPECT_EQ(401, reply->status);
  }
  EXPECT_FALSE(open.back()->closed_by_peer(milliseconds(0)));

  HttpClient other(server.port());
  HttpReply signed_in = other.post("/api/login", {{"password", "secret"}});
  EXPECT_EQ(200, signed_in.status) << signed_in.body;
  EXPECT_TRUE(signed_in.json()["session"].is_string());
}

TEST(BodyBudgetTest, OneAddressHoldsOnlyItsShare) {
  HttpServerOptions options;
  options.body_budget_bytes = 64 * 1024;
  options.body_budget_per_address_bytes = 8 * 1024;
  TestServer server(options);
  const std::string head = post_head("/api/login", "Content-Length: 4096\r\n");

  // A third body of the address is refused once the server has read the
  // first two heads. A try read before them gets through instead, and one of
  // the two is refused: the round is then begun again with two new ones.
  std::vector<std::unique_ptr<RawConnection>> held;
  std::optional<HttpReply> refused;
  for (Clock::time_point deadline = Clock::now() + seconds(60);
       !refused && Clock::now() < deadline;) {
    held.clear();
    held = announce(server.port(), 1, 2, head);
    RawConnection third(server.port(), "127.0.2.1");
    ASSERT_TRUE(third.send(head));
    refused = third.read_reply(seconds(2));
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ(503, refused->status);
  EXPECT_EQ("Service Unavailable", refused->detail());
  EXPECT_EQ("1", refused->header("Retry-After"));

  // Another address still has its own.
  RawConnection other(server.port(), "127.0.2.2");
  ASSERT_TRUE(other.send(head + std::string(4096, ' ')));
  std::optional<HttpReply> answered = other.read_reply(seconds(5));
  ASSERT_TRUE(answered);
  EXPECT_EQ(422, answered->status);
}

TEST_F(LimitsTest, RefusesMalformedRequests) {
  const std::string cases[] = {
      std::string("\x01\x02\x03 garbage\r\n\r\n"),
      "G(T / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
      "GET / HTTP/9.9\r\nHost: 127.0.0.1\r\n\r\n",
      "GET / HTTP/1.1\r\nBad Header\r\n\r\n",
      post_head("/api/login", "Content-Length: 2\r\nContent-Length: 2\r\n") + "{}",
      post_head("/api/login", "Content-Length: 2\r\nContent-Length: 3\r\n") + "{}",
      post_head("/api/login", "Content-Length: -2\r\n") + "{}",
      post_head("/api/login", "Content-Length: 99999999999999999999999\r\n") + "{}",
      post_head("/api/login", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") +
          "2\r\n{}\r\n0\r\n\r\n",
      post_head("/api/login", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n") +
          "2\r\n{}\r\n0\r\n\r\n",
      post_head("/api/login", "Transfer-Encoding: chunked\r\n") + "-2\r\n{}\r\n0\r\n\r\n",
      post_head("/api/login", "Transfer-Encoding: chunked\r\n") +
          "FFFFFFFFFFFFFFFFFFFFFFFF\r\n{}\r\n0\r\n\r\n",
      post_head("/api/login", "Transfer-Encoding: chunked\r\n") + "zz\r\n{}\r\n0\r\n\r\n",
      post_head("/api/login", "Transfer-Encoding: chunked\r\n") + "2\r\n{}XX0\r\n\r\n",
  };
  for (const std::string& request : cases) {
    std::string answer = answer_to(request);
    EXPECT_TRUE(answer == "400 Bad Request closed" || answer == "closed")
        << answer << " for " << testing::PrintToString(request);
  }
  EXPECT_TRUE(still_answers());
}

// Framings that two readers of the same bytes could split differently. Each
// request carries, as its body, a whole request of its own (one that would
// answer 200), and a plain request follows it on the connection: the server
// refuses the framing and closes, or reads the body as the framing says
// (a body that is not the sign-in's, so 422) and then the plain request
// (404). A 200 would be the body answered as a request.
TEST_F(LimitsTest, ReadsNoRequestOutOfAnotherOnesBody) {
  const std::string inner = "GET /api/setup-status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string next =
      "GET /api/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  const std::string length = std::to_string(inner.size());
  char size[16];
  std::snprintf(size, sizeof size, "%zx", inner.size());
  const std::string chunked = std::string(size) + "\r\n" + inner + "\r\n0\r\n\r\n";
  const std::string kRead = "422 404";
  const std::string kRefused = "400 closed";
  const std::string kUnknownCoding = "501 closed";
  struct Case {
    std::string framing;
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {"Transfer-Encoding: Chunked\r\n", chunked, kRead},
      {"Transfer-Encoding:   chunked  \r\n", chunked, kRead},
      {"Transfer-Encoding:\tchunked\r\n", chunked, kRead},
      {"Transfer-Encoding: chunked, identity\r\n", chunked, kUnknownCoding},
      {"Transfer-Encoding: identity, chunked\r\n", chunked, kUnknownCoding},
      {"Transfer-Encoding: identity\r\nContent-Length: " + length + "\r\n", inner, kUnknownCoding},
      {"Transfer-Encoding: xchunked\r\nContent-Length: " + length + "\r\n", inner, kUnknownCoding},
      {"Transfer-Encoding: chunkedx\r\n", chunked, kUnknownCoding},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n", chunked, kRefused},
      {"Transfer-Encoding : chunked\r\n", chunked, kRefused},
      {"Transfer-Encoding:\vchunked\r\n", chunked, kRefused},
      {"Transfer-Encoding: \"chunked\"\r\n", chunked, kUnknownCoding},
      // A list of one length repeated is that length.
      {"Content-Length: " + length + ", " + length + "\r\n", inner, kRead},
      {"Content-Length: +" + length + "\r\n", inner, kRefused},
      {"Content-Length: 0x" + std::string(size) + "\r\n", inner, kRefused},
      {"Content-Length: " + length + " 0\r\n", inner, kRefused},
      {"Content-Length : " + length + "\r\n", inner, kRefused},
      // An obs-fold continues the header above it, with a space for the
      // fold: the folded line is never a header of its own.
      {"Content-Length: " + length + "\r\n 0\r\n", inner, kRefused},
      {"X-Note: a\r\n Transfer-Encoding: chunked\r\nContent-Length: " + length + "\r\n", inner,
       kRead},
      {"Transfer-Encoding: identity\r\n\tchunked\r\n", chunked, kUnknownCoding},
      // Lines that end in a bare LF: a reader that splits only at CR LF sees
      // one long header where this one sees two.
      {"X-Note: a\nContent-Length: " + length + "\r\n", inner, kRefused},
      {"X-Note: a\nTransfer-Encoding: chunked\r\nContent-Length: " + length + "\r\n", inner,
       kRefused},
  };
  for (const Case& c : cases) {
    RawConnection raw(server_.port());
    raw.send(post_head("/api/login", c.framing) + c.body + next);
    std::string answers;
    while (std::optional<HttpReply> reply = raw.read_reply(seconds(10))) {
      if (!answers.empty()) answers += ' ';
      answers += std::to_string(reply->status);
    }
    if (raw.closed_by_peer(seconds(0)) && answers != kRead) answers += " closed";
    EXPECT_EQ(c.expected, answers) << testing::PrintToString(c.framing);
  }
  // The same with every line ending in a bare LF.
  for (const std::string& framing :
       {"Content-Length: " + length + "\n", std::string("Transfer-Encoding: chunked\n")}) {
    RawConnection raw(server_.port());
    raw.send("POST /api/login HTTP/1.1\nHost: 127.0.0.1\n" + framing + "\n" +
             (framing.starts_with("Content") ? inner : chunked) + next);
    std::optional<HttpReply> reply = raw.read_reply(seconds(10));
    ASSERT_TRUE(reply) << testing::PrintToString(framing);
    EXPECT_EQ(400, reply->status) << testing::PrintToString(framing);
    EXPECT_TRUE(raw.closed_by_peer(seconds(5)));
  }
  EXPECT_TRUE(still_answers());
}

TEST_F(LimitsTest, AnswersUnfinishedRequests408) {
  RawConnection raw(server_.port());
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(
      raw.send("POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n{"));
  std::optional<HttpReply> reply = raw.read_reply(seconds(10));
  ASSERT_TRUE(reply);
  EXPECT_EQ(408, reply->status);
  EXPECT_EQ("Request Timeout", reply->detail());
  EXPECT_GE(Clock::now() - start, milliseconds(900));
  EXPECT_TRUE(raw.closed_by_peer(seconds(5)));
}

TEST_F(LimitsTest, CountsTheDeadlineFromTheFirstByte) {
  RawConnection raw(server_.port());
  Clock::time_point start = Clock::now();
  // A byte every 100 ms would take four seconds; the deadline is one.
  std::string head = "GET /api/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  std::optional<HttpReply> reply;
  for (char c : head) {
    if (!raw.send(std::string(1, c))) break;
    reply = raw.read_reply(milliseconds(100));
    if (reply) break;
  }
  if (!reply) reply = raw.read_reply(seconds(5));
  ASSERT_TRUE(reply);
  EXPECT_EQ(408, reply->status);
  EXPECT_LT(Clock::now() - start, milliseconds(3000));
}

TEST_F(LimitsTest, ClosesIdleConnections) {
  RawConnection silent(server_.port());
  EXPECT_FALSE(silent.closed_by_peer(milliseconds(300)));
  EXPECT_TRUE(silent.closed_by_peer(seconds(5)));

  RawConnection kept(server_.port());
  ASSERT_TRUE(kept.send("GET /api/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(kept.read_reply(seconds(5)));
  EXPECT_FALSE(kept.closed_by_peer(milliseconds(300)));
  EXPECT_TRUE(kept.closed_by_peer(seconds(5)));
}

// Limits whose connections only the caps close: a slow machine may take
// longer to open hundreds of them than a silent one is given otherwise.
HttpServerOptions patient(HttpServerOptions options = {}) {
  options.head_timeout = std::chrono::minutes(5);
  return options;
}

std::optional<HttpReply> ask(RawConnection& connection) {
  if (!connection.send("GET /api/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")) return std::nullopt;
  return connection.read_reply(seconds(5));
}

// The number of `connections` the server has refused, once `expected` are
// (or after a minute): answered 503 with Retry-After (`answered` counts
// those), or closed unanswered once too many refusals are being answered.
int refused_count(std::vector<std::unique_ptr<RawConnection>>& connections, int expected,
                  int* answered = nullptr) {
  std::vector<bool> refused(connections.size(), false);
  int count = 0;
  int with_answer = 0;
  for (Clock::time_point deadline = Clock::now() + seconds(60);
       count < expected && Clock::now() < deadline;) {
    for (std::size_t i = 0; i < connections.size(); ++i) {
      if (refused[i]) continue;
      RawConnection& connection = *connections[i];
      if (connection.receives_data(milliseconds(0))) {
        std::optional<HttpReply> reply = connection.read_reply(seconds(5));
        EXPECT_TRUE(reply && reply->status == 503 && reply->has_header("Retry-After"))
            << (reply ? reply->body : "no whole answer");
        ++with_answer;
      } else if (!connection.closed_by_peer(milliseconds(0))) {
        continue;
      }
      refused[i] = true;
      ++count;
    }
    if (count < expected) std::this_thread::sleep_for(milliseconds(50));
  }
  if (answered) *answered = with_answer;
  return count;
}

TEST(ConnectionLimitTest, AnswersConnectionsBeyondTheCap503) {
  HttpServerOptions options = patient();
  options.max_connections = 64;
  options.io_threads = 4;
  TestServer server(options);

  // From four addresses, twenty each: under the cap of one address. None
  // sends a request, so none waits between requests to be closed first.
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int i = 0; i < 80; ++i)
    connections.push_back(
        std::make_unique<RawConnection>(server.port(), "127.0.1." + std::to_string(1 + i % 4)));

  // The excess are told at once to come back later.
  int answered = 0;
  EXPECT_EQ(16, refused_count(connections, 16, &answered));
  EXPECT_EQ(16, answered);

  // The kept ones are served.
  auto kept = std::find_if(connections.begin(), connections.end(),
                           [](auto& c) { return !c->receives_data(milliseconds(0)); });
  ASSERT_NE(connections.end(), kept);
  std::optional<HttpReply> reply = ask(**kept);
  ASSERT_TRUE(reply);
  EXPECT_EQ(404, reply->status);

  // Once they go, new connections are served again.
  connections.clear();
  bool served = false;
  for (Clock::time_point deadline = Clock::now() + seconds(60); !served && Clock::now() < deadline;
       std::this_thread::sleep_for(milliseconds(50))) {
    RawConnection fresh(server.port());
    std::optional<HttpReply> late = ask(fresh);
    served = late && late->status == 404;
  }
  EXPECT_TRUE(served);
}

TEST(ConnectionLimitTest, OneAddressCannotTakeEveryConnection) {
  TestServer server(patient());  // the default caps: 512 in all, 32 per address
  std::vector<std::unique_ptr<RawConnection>> greedy;
  for (int i = 0; i < 512; ++i) greedy.push_back(std::make_unique<RawConnection>(server.port()));
  int answered = 0;
  EXPECT_EQ(512 - 32, refused_count(greedy, 512 - 32, &answered));
  EXPECT_GT(answered, 0);

  for (int i = 0; i < 3; ++i) {
    RawConnection other(server.port(), "127.0.0.2");
    std::optional<HttpReply> reply = ask(other);
    ASSERT_TRUE(reply) << "connection " << i;
    EXPECT_EQ(404, reply->status);
  }
  // The greedy address's own kept connections are still served.
  auto kept = std::find_if(greedy.begin(), greedy.end(), [](auto& c) {
    return !c->receives_data(milliseconds(0)) && !c->closed_by_peer(milliseconds(0));
  });
  ASSERT_NE(greedy.end(), kept);
  ASSERT_TRUE(ask(**kept));
}

// Near the limit, the connection that has waited longest since its last
// answer makes room, whichever event loop holds it.
TEST(ConnectionLimitTest, ClosesTheLongestIdleConnectionToMakeRoom) {
  HttpServerOptions options = patient();
  options.max_connections = 4;
  options.io_threads = 4;
  TestServer server(options);
  std::vector<std::unique_ptr<RawConnection>> kept;
  for (int i = 0; i < 4; ++i) {
    kept.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(ask(*kept.back()));
  }
  // The first is used again: the second has now waited longest.
  ASSERT_TRUE(ask(*kept[0]));

  RawConnection newcomer(server.port());
  std::optional<HttpReply> reply = ask(newcomer);
  ASSERT_TRUE(reply);
  EXPECT_EQ(404, reply->status);
  EXPECT_TRUE(kept[1]->closed_by_peer(seconds(10)));
  for (int i : {0, 2, 3}) {
    EXPECT_FALSE(kept[i]->closed_by_peer(milliseconds(0))) << i;
    ASSERT_TRUE(ask(*kept[i])) << i;
  }

  // With every connection in the middle of a request, nothing can be freed:
  // the next is answered 503 at once.
  for (int i : {0, 2, 3}) ASSERT_TRUE(kept[i]->send("GET /api/nothing HTTP/1.1\r\n"));
  ASSERT_TRUE(newcomer.send("GET /api/nothing HTTP/1.1\r\n"));
  std::optional<HttpReply> refused;
  for (Clock::time_point deadline = Clock::now() + seconds(30);
       !refused && Clock::now() < deadline;) {
    RawConnection late(server.port());
    refused = late.read_reply(milliseconds(500));
  }
  ASSERT_TRUE(refused);
  EXPECT_EQ(503, refused->status);
  EXPECT_EQ("2", refused->header("Retry-After"));
  EXPECT_EQ("Сервер занят: слишком много соединений, повторите попытку через несколько секунд",
            refused->detail());
}

TEST(DeadlineTest, HoldsTheHeadToItsOwnDeadline) {
  HttpServerOptions options;
  options.head_timeout = seconds(1);
  options.request_timeout = seconds(4);
  options.idle_timeout = seconds(4);
  TestServer server(options);

  // A connection that sends nothing is closed at the head's deadline, not
  // the longer idle one.
  Clock::time_point start = Clock::now();
  RawConnection silent(server.port());
  EXPECT_TRUE(silent.closed_by_peer(seconds(3)));
  EXPECT_GE(Clock::now() - start, milliseconds(900));

  // A head that has not arrived whole after one second is answered 408.
  RawConnection slow_head(server.port());
  start = Clock::now();
  ASSERT_TRUE(slow_head.send("GET /api/nothing HTTP/1.1\r\n"));
  std::optional<HttpReply> reply = slow_head.read_reply(seconds(3));
  ASSERT_TRUE(reply);
  EXPECT_EQ(408, reply->status);
  EXPECT_LT(Clock::now() - start, milliseconds(2500));

  // A body may take longer than the head's deadline, within the request's.
  RawConnection slow_body(server.port());
  ASSERT_TRUE(slow_body.send(
      "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "Content-Length: 2\r\n\r\n"));
  std::this_thread::sleep_for(milliseconds(1500));
  ASSERT_TRUE(slow_body.send("[]"));
  reply = slow_body.read_reply(seconds(3));
  ASSERT_TRUE(reply);
  EXPECT_EQ(422, reply->status);

  // Between requests a kept-alive connection waits the idle time.
  EXPECT_FALSE(slow_body.closed_by_peer(milliseconds(2000)));
}

// A new connection's first head has the head deadline from the connection's
// start, however late its first byte comes: no client holds a slot longer
// by sending its first byte just before the deadline.
TEST(DeadlineTest, CountsTheFirstHeadFromTheConnectionsStart) {
  HttpServerOptions options;
  options.head_timeout = seconds(2);
  options.request_timeout = seconds(30);
  options.max_connections = 1;
  TestServer server(options);

  Clock::time_point start = Clock::now();
  std::optional<RawConnection> late;
  late.emplace(server.port());
  // While it holds the only slot, another connection is answered 503.
  {
    RawConnection other(server.port(), "127.0.0.2");
    std::optional<HttpReply> refused = other.read_reply(seconds(5));
    ASSERT_TRUE(refused);
    EXPECT_EQ(503, refused->status);
  }
  std::this_thread::sleep_until(start + milliseconds(1800));
  std::optional<HttpReply> reply;
  for (char c : std::string("GET /api/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n")) {
    if (!late->send(std::string(1, c))) break;
    reply = late->read_reply(milliseconds(100));
    if (reply) break;
  }
  if (!reply) reply = late->read_reply(seconds(5));
  ASSERT_TRUE(reply);
  EXPECT_EQ(408, reply->status);
  // Counted from its first byte, the head would have had until 3.8 s.
  EXPECT_LT(Clock::now() - start, milliseconds(3000));

  // Once it goes, its slot is free for the next.
  late.reset();
  bool served = false;
  for (Clock::time_point deadline = Clock::now() + seconds(30);
       !served && Clock::now() < deadline;) {
    RawConnection next(server.port(), "127.0.0.3");
    std::optional<HttpReply> answer = ask(next);
    served = answer && answer->status == 404;
  }
  EXPECT_TRUE(served);
}

TEST_F(LimitsTest, SurvivesClientsLeavingMidAnswer) {
  // This test process does not ignore SIGPIPE: a write that raised it would
  // end the test run.
  std::ofstream(server_.base_dir() / "public" / "big.bin", std::ios::binary)
      << std::string(16 * 1024 * 1024, 'x');
  for (int i = 0; i < 10; ++i) {
    RawConnection raw(server_.port());
    ASSERT_TRUE(raw.send("GET /static/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(still_answers());
}

TEST_F(LimitsTest, RefusesDeeplyNestedBodiesWithoutRecursing) {
  std::string nested = std::string(2000, '[') + std::string(2000, ']');
  HttpReply reply = server_.client().request("POST", "/api/login", nested);
  EXPECT_EQ(422, reply.status);

  nested = std::string(30'000, '[') + std::string(30'000, ']');
  reply = server_.signed_in_client().request("POST", "/api/softether/hubs",
                                             R"({"hub_name":)" + nested + "}");
  EXPECT_EQ(422, reply.status);
  EXPECT_EQ("Тело запроса вложено слишком глубоко", reply.json()["detail"][0]["msg"]);
}

}  // namespace
