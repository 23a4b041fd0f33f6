// The HTTP layer's own limits and its handling of requests it cannot take:
// each is answered with a JSON detail (or the connection closed) and the
// service goes on answering.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/http_client.h"
#include "support/http_test_server.h"

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

namespace {

HttpServerOptions short_deadlines() {
  HttpServerOptions options;
  options.request_timeout = seconds(1);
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
  return "POST " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n" + std::string(framing) + "\r\n";
}

TEST_F(LimitsTest, RefusesLongHeads) {
  std::string head =
      "GET /api/nothing HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(20 * 1024, 'a') +
      "\r\n\r\n";
  EXPECT_EQ("431 Request Header Fields Too Large closed", answer_to(head));

  std::string fits = "GET /api/nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\nX-Filler: " +
                     std::string(15 * 1024, 'a') + "\r\n\r\n";
  EXPECT_EQ("404 Not Found closed", answer_to(fits));
  EXPECT_TRUE(still_answers());
}

TEST_F(LimitsTest, RefusesLargeBodies) {
  std::string large(2 * 1024 * 1024, ' ');
  EXPECT_EQ("413 Payload Too Large closed",
            answer_to(post_head("/api/login", "Content-Length: 2097152\r\n") + large));

  std::string chunked = post_head("/api/login", "Transfer-Encoding: chunked\r\n");
  std::string chunk(64 * 1024, ' ');
  for (int i = 0; i < 32; ++i) chunked += "10000\r\n" + chunk + "\r\n";
  chunked += "0\r\n\r\n";
  EXPECT_EQ("413 Payload Too Large closed", answer_to(chunked));

  // One chunk that announces more than the limit is refused before it comes.
  EXPECT_EQ("413 Payload Too Large closed",
            answer_to(post_head("/api/login", "Transfer-Encoding: chunked\r\n") + "200000\r\n"));

  // A body of exactly the limit gets through to validation.
  std::string at_limit(kMaxBodyBytes, ' ');
  HttpReply reply = server_.client().request("POST", "/api/login", at_limit);
  EXPECT_EQ(422, reply.status);
  EXPECT_TRUE(still_answers());
}

TEST_F(LimitsTest, RefusesMalformedRequests) {
  const std::string cases[] = {
      std::string("\x01\x02\x03 garbage\r\n\r\n"),
      "G(T / HTTP/1.1\r\nHost: x\r\n\r\n",
      "GET / HTTP/9.9\r\nHost: x\r\n\r\n",
      "GET / HTTP/1.1\r\nBad Header\r\n\r\n",
      post_head("/api/login", "Content-Length: 2\r\nContent-Length: 2\r\n") + "{}",
      post_head("/api/login", "Content-Length: 2\r\nContent-Length: 3\r\n") + "{}",
      post_head("/api/login", "Content-Length: -2\r\n") + "{}",
      post_head("/api/login", "Content-Length: 99999999999999999999999\r\n") + "{}",
      post_head("/api/login", "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n") +
          "2\r\n{}\r\n0\r\n\r\n",
      post_head("/api/login", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n") +
          "2\r\n{}\r\n0\r\n\r\n",
      post_head("/api/login", "Transfer-Encoding: gzip\r\n") + "{}",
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

TEST_F(LimitsTest, AnswersUnfinishedRequests408) {
  RawConnection raw(server_.port());
  Clock::time_point start = Clock::now();
  ASSERT_TRUE(raw.send("POST /api/login HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n{"));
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
  std::string head = "GET /api/nothing HTTP/1.1\r\nHost: x\r\n";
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
  ASSERT_TRUE(kept.send("GET /api/nothing HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(kept.read_reply(seconds(5)));
  EXPECT_FALSE(kept.closed_by_peer(milliseconds(300)));
  EXPECT_TRUE(kept.closed_by_peer(seconds(5)));
}

TEST(ConnectionLimitTest, RefusesConnectionsBeyondTheCap) {
  HttpServerOptions options;
  options.max_connections = 512;
  TestServer server(options);

  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int i = 0; i < 600; ++i)
    connections.push_back(std::make_unique<RawConnection>(server.port()));

  // The excess are closed as soon as the server accepts them.
  int refused = 0;
  for (Clock::time_point deadline = Clock::now() + seconds(10);
       refused < 88 && Clock::now() < deadline; std::this_thread::sleep_for(milliseconds(50))) {
    refused = 0;
    for (auto& connection : connections) refused += connection->closed_by_peer(milliseconds(0));
  }
  EXPECT_EQ(88, refused);

  // The kept ones are served.
  RawConnection& kept = *connections.front();
  ASSERT_FALSE(kept.closed_by_peer(milliseconds(0)));
  ASSERT_TRUE(kept.send("GET /api/nothing HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::optional<HttpReply> reply = kept.read_reply(seconds(5));
  ASSERT_TRUE(reply);
  EXPECT_EQ(404, reply->status);

  // Once they go, new connections are served again.
  connections.clear();
  bool answered = false;
  for (Clock::time_point deadline = Clock::now() + seconds(10);
       !answered && Clock::now() < deadline; std::this_thread::sleep_for(milliseconds(50))) {
    RawConnection fresh(server.port());
    fresh.send("GET /api/nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    std::optional<HttpReply> late = fresh.read_reply(seconds(2));
    answered = late && late->status == 404;
  }
  EXPECT_TRUE(answered);
}

TEST_F(LimitsTest, SurvivesClientsLeavingMidAnswer) {
  // This test process does not ignore SIGPIPE: a write that raised it would
  // end the test run.
  std::ofstream(server_.base_dir() / "public" / "big.bin", std::ios::binary)
      << std::string(16 * 1024 * 1024, 'x');
  for (int i = 0; i < 10; ++i) {
    RawConnection raw(server_.port());
    ASSERT_TRUE(raw.send("GET /static/big.bin HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_TRUE(still_answers());
}

TEST_F(LimitsTest, RefusesDeeplyNestedBodiesWithoutRecursing) {
  std::string nested = std::string(400'000, '[') + std::string(400'000, ']');
  HttpReply reply = server_.client().request("POST", "/api/login", nested);
  EXPECT_EQ(422, reply.status);

  reply = server_.signed_in_client().request("POST", "/api/softether/hubs",
                                             R"({"hub_name":)" + nested + "}");
  EXPECT_EQ(422, reply.status);
  EXPECT_EQ("JSON nested too deeply", reply.json()["detail"][0]["msg"]);
}

}  // namespace
