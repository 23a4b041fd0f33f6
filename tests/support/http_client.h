#pragma once

// A small blocking HTTP/1.1 client for tests, speaking to 127.0.0.1, one
// connection per request.
//
//   HttpClient client(server.port());
//   HttpReply reply = client.get("/api/setup-status");
//   EXPECT_EQ(200, reply.status);
//   EXPECT_EQ(true, reply.json()["is_initialized"]);
//
//   client.set_bearer(token);  // or take TestServer::signed_in_client()
//   reply = client.post("/api/softether/hubs", {{"hub_name", "HUB1"}});
//   EXPECT_EQ("Not Found", reply.detail());
//
//   reply = client.request("POST", "/api/login", "not json", {{"Origin", "http://a"}});
//
// RawConnection sends bytes exactly as given, for tests of the HTTP layer
// itself (limits, malformed requests, keep-alive):
//
//   RawConnection raw(server.port());
//   raw.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
//   std::optional<HttpReply> first = raw.read_reply();
//
// Failures to connect, or a request that gets no whole reply, throw
// std::runtime_error from HttpClient, so the test fails with that message.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
  int status = 0;
  Headers headers;
  std::string body;

  // The value of the first header named `name` in any letter case; "" when
  // there is none.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // The body parsed as JSON; throws std::runtime_error (showing the body) when
  // it is not JSON.
  Json json() const;
  // json()["detail"]: its text when it is a string, else its JSON text.
  std::string detail() const;
};

class HttpClient {
 public:
  explicit HttpClient(std::uint16_t port);

  // Sends "Authorization: Bearer {token}" with every later request.
  void set_bearer(const std::string& token);
  // Sends `name: value` with every later request, replacing an earlier value
  // set for the same name.
  void set_header(const std::string& name, const std::string& value);
  // How long a request waits for its reply (60 s unless set).
  void set_timeout(std::chrono::milliseconds timeout);
  // Connects from the loopback address `from` (127.0.0.1 unless set), so
  // that a test can play several clients.
  void set_source(std::string from);

  HttpReply get(std::string_view target) const;
  HttpReply head(std::string_view target) const;
  HttpReply del(std::string_view target) const;
  // POST with no body at all.
  HttpReply post(std::string_view target) const;
  // POST and PUT with `body` as JSON text. (A C string would silently become a
  // JSON string; send raw text with request() instead.)
  HttpReply post(std::string_view target, const Json& body) const;
  HttpReply post(std::string_view target, const char* body) const = delete;
  HttpReply put(std::string_view target, const Json& body) const;
  HttpReply put(std::string_view target, const char* body) const = delete;

  // Any request: `body` (when given) is sent as it is, with Content-Length and
  // "Content-Type: application/json"; `extra` headers follow the ones set
  // above.
  HttpReply request(std::string_view method, std::string_view target,
                    std::optional<std::string> body = std::nullopt,
                    const Headers& extra = {}) const;

 private:
  std::uint16_t port_;
  Headers headers_;
  std::chrono::milliseconds timeout_{std::chrono::seconds(60)};
  std::string from_ = "127.0.0.1";
};

// One TCP connection to 127.0.0.1:port, closed when this object dies.
class RawConnection {
 public:
  // Connects from the loopback address `from` (any of 127.0.0.0/8, so a test
  // can be several clients); throws std::runtime_error when the connection
  // cannot be made.
  explicit RawConnection(std::uint16_t port, const std::string& from = "127.0.0.1");
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends all of `bytes`; false when the peer closed or reset the connection
  // first. Never raises SIGPIPE.
  bool send(std::string_view bytes);
  // Reads the next reply (`head`: the reply to a HEAD request, which has no
  // body); nullopt when the connection ends, fails or `timeout` passes before
  // a whole reply has arrived. What did arrive is kept for the next call.
  std::optional<HttpReply> read_reply(std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                      bool head = false);
  // True when the peer closes or resets the connection within `timeout`
  // (0: only what has already happened counts); false when it stays open, or
  // sends data instead.
  bool closed_by_peer(std::chrono::milliseconds timeout);

 private:
  std::intptr_t fd_;
  // Bytes received but not yet taken into a reply.
  std::string pending_;
};
