#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The largest request head (request line and header fields) taken; a longer
// one is answered 431.
inline constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

#include "host/http_message.h"

struct HttpServerOptions {
  // An IPv4 or IPv6 address to listen on.
  std::string address = "0.0.0.0";
  // 0 asks the system for a free port; HttpServer::port() tells which.
  std::uint16_t port = 8080;
  // Threads that accept, read and write, and answer the quick requests; each
  // serves the connections given to it alone. 0 means one per CPU this
  // process may run on (its affinity, not the machine's count), at most 8.
  int io_threads = 0;
  // Threads that run API handlers, each of which may wait on a command tool.
  int worker_threads = 64;
  // A request must have arrived whole this long after its first byte, or it
  // is answered 408 and the connection closed. Also bounds writing an answer.
  std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
  // A new connection must send its first request's head whole within this
  // long, or it is answered 408 (closed unanswered when it sent nothing);
  // a later request's head must arrive whole this long after its first byte.
  std::chrono::milliseconds head_timeout = std::chrono::seconds(10);
  // A connection waiting for its next request is closed after this long.
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
  // Open connections at most. Within a sixteenth of it, each new connection
  // makes room by closing the connection that has waited longest for its
  // next request (across all event loops); when none waits, a connection
  // beyond the limit is answered 503 with Retry-After at once and closed.
  std::size_t max_connections = 512;
  // The same for the connections of one client address (an IPv6 client
  // counts by its /64 network), so one client cannot take them all; one
  // beyond is answered 503 with Retry-After and closed.
  std::size_t max_connections_per_address = 32;
  // Bytes that request bodies being read or answered may hold at once, each
  // counted at its announced length (a chunked body at its route's limit)
  // from its head on. A body that would go beyond is answered 503 before it
  // is read. A request without a valid session can only announce what the
  // open routes take (check_head).
  std::size_t body_budget_bytes = 16 * 1024 * 1024;
  // The part of that budget the bodies of one client address (an IPv6
  // client by its /64 network) may hold at once; beyond it, 503 as above.
  std::size_t body_budget_per_address_bytes = 2 * 1024 * 1024;
};

// The HTTP/1.1 front: accepts connections, reads requests within the limits
// above (keep-alive included), and answers each with dispatch() (dispatch.h),
// API requests on the worker pool and the others on the I/O threads. A request
// it cannot read or take is answered with a JSON detail (400, 401, 408, 413,
// 421, 431, 501, 503; see check_head in dispatch.h) and its connection closed.
// An answer with a file body (HttpResponse::file) is read and written in
// pieces of 64 KiB, with its length from the file.
// Writes never raise SIGPIPE. A fault that escapes an event loop is logged,
// and the loop goes on.
class HttpServer {
 public:
  explicit HttpServer(HttpServerOptions options);
  // Stops the server if it runs.
  ~HttpServer();

  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Opens the listener and starts the threads; returns once requests are
  // being accepted. Throws std::system_error with the system's report when the
  // address cannot be used (a port in use, say). Call at most once.
  void start();

  // Stops accepting, closes every connection and joins the threads. Handlers
  // already running finish first; queued ones are dropped. Idempotent.
  void stop();

  // The port listened on, once start() has returned.
  std::uint16_t port() const;
  // The number of event loops (I/O threads) and of worker threads.
  int event_loops() const;
  int workers() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// What the server's request framing makes of `bytes`, the first bytes of a
// connection, as if they came from `client_address`: the same parser, limits
// and head checks as a connection's (the deadlines and the body budget
// aside). For the fuzzer and tests. Pure; thread-safe; never throws.
struct RequestReading {
  enum class Outcome {
    kRequest,     // `request` is the first request, whole
    kRefused,     // the server answers `refusal` and closes the connection
    kIncomplete,  // the server would wait for more bytes, or close unanswered
  };
  Outcome outcome = Outcome::kIncomplete;
  HttpRequest request;
  HttpResponse refusal;
};
RequestReading read_request_bytes(std::string_view bytes, std::string_view client_address = {});
