#include "host/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/cpus.h"
#include "host/dispatch.h"
#include "host/http_message.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// After a final answer the connection stops sending but keeps reading and
// discarding for this long, so that a client still sending a refused body
// reads the answer instead of losing it to a reset.
constexpr auto kLingerTime = std::chrono::seconds(2);
// Pause before accepting again after accept failed (out of descriptors, say),
// so the accept loop does not spin.
constexpr auto kAcceptRetryPause = std::chrono::milliseconds(50);
constexpr std::size_t kFirstReadBytes = 4096;

HttpRequest to_request(http::request<http::string_body>&& message) {
  HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.body = std::move(message.body());
  return request;
}

// True for the parser's errors, as opposed to the socket's.
bool is_parse_error(error_code ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category();
}

// One client connection: reads a request, answers it, and waits for the next
// while the client keeps the connection alive. Every handler runs on the
// connection's strand; a worker only computes the answer and posts it back.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, const HttpServerOptions& options, asio::thread_pool& workers,
             std::atomic<std::size_t>& open_connections)
      : options_(options),
        workers_(workers),
        open_connections_(open_connections),
        strand_(socket.get_executor()),
        socket_(std::move(socket)),
        timer_(strand_) {}

  ~Connection() { --open_connections_; }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start() {
    asio::dispatch(strand_, [self = shared_from_this()] { self->wait_for_request(); });
  }

 private:
  // What the connection is doing, which decides what its deadline means.
  enum class Phase { kIdle, kReading, kHandling, kWriting, kLingering };

  void wait_for_request() {
    parser_.emplace();
    parser_->header_limit(kMaxHeaderBytes);
    parser_->body_limit(kMaxBodyBytes);
    if (buffer_.size() > 0) return read_request();

    phase_ = Phase::kIdle;
    arm_timer(options_.idle_timeout);
    socket_.async_read_some(buffer_.prepare(kFirstReadBytes),
                            [self = shared_from_this()](error_code ec, std::size_t bytes) {
                              self->buffer_.commit(bytes);
                              if (ec) return self->close();
                              self->read_request();
                            });
  }

  // The request's first byte is in the buffer: from now on it has
  // request_timeout to arrive whole.
  void read_request() {
    phase_ = Phase::kReading;
    timed_out_ = false;
    arm_timer(options_.request_timeout);
    http::async_read_header(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(error_code ec) {
    if (timed_out_ || ec) return on_read_failure(ec);
    // Framing that two parties could read differently is refused outright.
    const auto& head = parser_->get();
    if (head.count(http::field::content_length) > 1 ||
        (head.count(http::field::transfer_encoding) > 0 && !parser_->chunked()))
      return fail(400, "Bad Request");
    if (parser_->is_done()) return on_body({});
    http::async_read(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->on_body(ec); });
  }

  void on_body(error_code ec) {
    if (timed_out_ || ec) return on_read_failure(ec);
    disarm_timer();
    phase_ = Phase::kHandling;
    http::request<http::string_body> message = parser_->release();
    version_ = message.version();
    keep_alive_ = message.keep_alive();
    head_only_ = message.method() == http::verb::head;
    HttpRequest request = to_request(std::move(message));
    error_code ignored;
    const tcp::endpoint peer = socket_.remote_endpoint(ignored);
    if (!ignored) request.client_address = peer.address().to_string();
    if (!may_block(request.target)) return write(dispatch(request));

    asio::post(workers_, [self = shared_from_this(), request = std::move(request)] {
      HttpResponse response = dispatch(request);
      asio::post(self->strand_, [self, response = std::move(response)]() mutable {
        self->write(std::move(response));
      });
    });
  }

  void on_read_failure(error_code ec) {
    if (timed_out_) return fail(408, "Request Timeout");
    if (ec == http::error::header_limit) return fail(431, "Request Header Fields Too Large");
    if (ec == http::error::body_limit) return fail(413, "Payload Too Large");
    // The client went away, or the socket failed: nobody to answer.
    if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
        !is_parse_error(ec))
      return close();
    fail(400, "Bad Request");
  }

  // Answers a request that could not be read, then closes the connection.
  void fail(int status, std::string_view detail) {
    std::optional<std::string> origin;
    const auto& head = parser_->get();
    if (auto field = head.find(http::field::origin); field != head.end())
      origin = std::string(field->value());
    version_ = 11;
    keep_alive_ = false;
    head_only_ = false;
    write(http_failure(status, detail, origin));
  }

  void write(HttpResponse answer) {
    phase_ = Phase::kWriting;
    response_.emplace();
    response_->version(version_);
    response_->result(static_cast<unsigned>(answer.status));
    for (auto& [name, value] : answer.headers) response_->insert(name, value);
    response_->keep_alive(keep_alive_);
    if (head_only_) {
      response_->content_length(answer.body.size());
    } else {
      response_->body() = std::move(answer.body);
      response_->prepare_payload();
    }
    arm_timer(options_.request_timeout);
    http::async_write(socket_, *response_, [self = shared_from_this()](error_code ec, std::size_t) {
      self->disarm_timer();
      if (ec) return self->close();
      if (!self->keep_alive_) return self->linger();
      self->wait_for_request();
    });
  }

  void linger() {
    phase_ = Phase::kLingering;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    arm_timer(kLingerTime);
    discard_input();
  }

  void discard_input() {
    socket_.async_read_some(asio::buffer(discarded_),
                            [self = shared_from_this()](error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->discard_input();
                            });
  }

  void close() {
    disarm_timer();
    error_code ignored;
    socket_.close(ignored);
  }

  void arm_timer(std::chrono::steady_clock::duration after) {
    timer_.expires_after(after);
    timer_.async_wait([self = shared_from_this(), armed = ++timer_generation_](error_code ec) {
      if (!ec && armed == self->timer_generation_) self->on_timeout();
    });
  }

  void disarm_timer() {
    ++timer_generation_;
    timer_.cancel();
  }

  void on_timeout() {
    switch (phase_) {
      case Phase::kReading:
        // Stop the read; its handler answers 408.
        timed_out_ = true;
        socket_.cancel();
        break;
      case Phase::kIdle:
      case Phase::kWriting:
      case Phase::kLingering:
        close();
        break;
      case Phase::kHandling:
        break;
    }
  }

  const HttpServerOptions& options_;
  asio::thread_pool& workers_;
  std::atomic<std::size_t>& open_connections_;
  // The connection's strand, which its socket and timer use too.
  const asio::any_io_executor strand_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::uint64_t timer_generation_ = 0;
  Phase phase_ = Phase::kIdle;
  bool timed_out_ = false;

  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  unsigned version_ = 11;
  bool keep_alive_ = false;
  bool head_only_ = false;
  std::optional<http::response<http::string_body>> response_;
  std::array<char, 4096> discarded_;
};

}  // namespace

struct HttpServer::Impl {
  explicit Impl(HttpServerOptions server_options)
      : options(std::move(server_options)),
        contexts(make_contexts(options.io_threads)),
        workers(options.worker_threads) {}

  // One I/O context per thread: threads sharing one context contend on its
  // queue and its epoll descriptor, which costs more than the requests do.
  static std::vector<std::unique_ptr<asio::io_context>> make_contexts(int threads) {
    // One loop per processor the process may run on (pinned to two, two
    // loops); past eight a busy machine loses more to their wake-ups than it
    // gains.
    if (threads <= 0) threads = static_cast<int>(std::clamp(usable_cpu_count(), 1u, 8u));
    std::vector<std::unique_ptr<asio::io_context>> made;
    for (int i = 0; i < threads; ++i) made.push_back(std::make_unique<asio::io_context>(1));
    return made;
  }

  // The contexts take new connections in turn.
  asio::io_context& next_context() { return *contexts[next_context_index++ % contexts.size()]; }

  void accept() {
    acceptor.async_accept(
        asio::make_strand(next_context()), [this](error_code ec, tcp::socket socket) {
          if (ec == asio::error::operation_aborted) return;
          if (ec) {
            accept_pause.expires_after(kAcceptRetryPause);
            accept_pause.async_wait([this](error_code wait_error) {
              if (!wait_error) accept();
            });
            return;
          }
          if (open_connections >= options.max_connections) {
            error_code ignored;
            socket.close(ignored);
          } else {
            ++open_connections;
            std::make_shared<Connection>(std::move(socket), options, workers, open_connections)
                ->start();
          }
          accept();
        });
  }

  const HttpServerOptions options;
  // Declared before the I/O contexts: connections that die with them still
  // count themselves out.
  std::atomic<std::size_t> open_connections{0};
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::size_t next_context_index = 0;
  tcp::acceptor acceptor{*contexts.front()};
  asio::steady_timer accept_pause{*contexts.front()};
  asio::thread_pool workers;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  std::vector<std::thread> io_threads;
  std::uint16_t port = 0;
  bool running = false;
};

HttpServer::HttpServer(HttpServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start() {
  Impl& impl = *impl_;
  // Report failures as the system words them, without the library's source
  // locations.
  error_code ec;
  auto check = [&ec](const char* operation) {
    if (ec) throw std::system_error(ec.value(), std::system_category(), operation);
  };
  asio::ip::address address = asio::ip::make_address(impl.options.address, ec);
  check("address");
  tcp::endpoint endpoint(address, impl.options.port);
  impl.acceptor.open(endpoint.protocol(), ec);
  check("socket");
  impl.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  check("setsockopt");
  impl.acceptor.bind(endpoint, ec);
  check("bind");
  impl.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  check("listen");
  impl.port = impl.acceptor.local_endpoint().port();
  impl.accept();

  impl.running = true;
  for (const std::unique_ptr<asio::io_context>& context : impl.contexts) {
    // A context with no connection yet must still wait for one.
    impl.keep_running.push_back(asio::make_work_guard(*context));
    impl.io_threads.emplace_back([&io = *context] {
      // A failure inside one request must not end the service: drop what
      // threw and go on serving.
      for (;;) {
        try {
          io.run();
          return;
        } catch (...) {
        }
      }
    });
  }
}

void HttpServer::stop() {
  Impl& impl = *impl_;
  if (!impl.running) return;
  impl.running = false;
  for (const std::unique_ptr<asio::io_context>& context : impl.contexts) context->stop();
  for (std::thread& thread : impl.io_threads) thread.join();
  impl.io_threads.clear();
  impl.workers.stop();
  impl.workers.join();
  error_code ignored;
  impl.acceptor.close(ignored);
}

std::uint16_t HttpServer::port() const { return impl_->port; }
