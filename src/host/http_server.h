#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The largest request head (request line and header fields) taken; a longer
// one is answered 431.
inline constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
// The largest request body taken, whether announced by Content-Length or sent
// in chunks; a longer one is answered 413.
inline constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

struct HttpServerOptions {
  // An IPv4 or IPv6 address to listen on.
  std::string address = "0.0.0.0";
  // 0 asks the system for a free port; HttpServer::port() tells which.
  std::uint16_t port = 8080;
  // Threads that accept, read and write, and answer the quick requests; each
  // serves the connections given to it alone. 0 means one per processor the
  // process may run on (usable_cpu_count), at most 8.
  int io_threads = 0;
  // Threads that run API handlers, each of which may wait on a command tool.
  int worker_threads = 64;
  // A request must have arrived whole this long after its first byte, or it
  // is answered 408 and the connection closed. Also bounds writing an answer.
  std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
  // A connection waiting for its next request is closed after this long.
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
  // Connections beyond this many open ones are closed as soon as accepted.
  std::size_t max_connections = 512;
};

// The HTTP/1.1 front: accepts connections, reads requests within the limits
// above (keep-alive included), and answers each with dispatch() (dispatch.h),
// API requests on the worker pool and the others on the I/O threads. A request
// it cannot read is answered with a JSON detail (400, 408, 413, 431) and its
// connection closed. Writes never raise SIGPIPE.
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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
