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
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "access/sign_in_guard.h"
#include "core/cpus.h"
#include "core/log.h"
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
// A read past its deadline is cancelled again after this long until it ends
// (see on_timeout).
constexpr auto kCancelAgain = std::chrono::milliseconds(50);
constexpr std::size_t kFirstReadBytes = 4096;
// The piece of a file body read and written at a time.
constexpr std::size_t kFilePartBytes = 64 * 1024;
// Refused connections that are being answered 503 at once; beyond them a
// refused connection is closed unanswered, so that refusing costs little
// however many come.
constexpr int kMaxRefusalsAnswering = 64;

using RequestParser = http::request_parser<http::string_body>;

void prepare_parser(RequestParser& parser) {
  parser.header_limit(kMaxHeaderBytes);
  // Set from the route once the head is read (screen_head).
  parser.body_limit(boost::none);
}

// The peer's address as the service names it: an IPv4 client reached over an
// IPv6 socket ("::ffff:127.0.0.1") by its IPv4 address.
asio::ip::address client_ip(const asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  return address;
}

HttpRequest head_request(const RequestParser& parser, std::string_view client_address) {
  const auto& message = parser.get();
  HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.client_address = std::string(client_address);
  return request;
}

std::optional<std::string> origin_of(const RequestParser& parser) {
  const auto& head = parser.get();
  if (auto field = head.find(http::field::origin); field != head.end())
    return std::string(field->value());
  return std::nullopt;
}

struct Screening {
  std::optional<HttpResponse> refusal;
  // The bytes the body may hold, 0 when the request has none.
  std::size_t body_bytes = 0;
};

// Decides from a whole head whether the request is taken, and limits its body
// to what its route takes.
Screening screen_head(RequestParser& parser, const HttpRequest& head) {
  Screening screening;
  HeadCheck check = check_head(head);
  if (check.refusal) {
    screening.refusal = std::move(check.refusal);
    return screening;
  }
  if (parser.is_done()) return screening;
  if (boost::optional<std::uint64_t> length = parser.content_length()) {
    if (*length > check.max_body_bytes) {
      screening.refusal = http_failure(413, "Payload Too Large", origin_of(parser));
      return screening;
    }
    screening.body_bytes = static_cast<std::size_t>(*length);
  } else {
    screening.body_bytes = check.max_body_bytes;
  }
  parser.body_limit(check.max_body_bytes);
  return screening;
}

// True for the parser's errors, as opposed to the socket's.
bool is_parse_error(error_code ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category();
}

// The answer to a request that could not be read because of `ec`, or nullopt
// when there is nobody to answer: the client went away, or the socket failed.
std::optional<HttpResponse> read_failure(error_code ec, const RequestParser& parser) {
  if (ec == http::error::header_limit)
    return http_failure(431, "Request Header Fields Too Large", origin_of(parser));
  if (ec == http::error::body_limit)
    return http_failure(413, "Payload Too Large", origin_of(parser));
  if (ec == http::error::end_of_stream || ec == http::error::partial_message || !is_parse_error(ec))
    return std::nullopt;
  return http_failure(400, "Bad Request", origin_of(parser));
}

HttpRequest to_request(RequestParser& parser, std::string_view client_address) {
  HttpRequest request = head_request(parser, client_address);
  request.body = std::move(parser.get().body());
  return request;
}

// The open connections, in all and by client (client_key), under the
// options' limits. Thread-safe.
class ConnectionCounts {
 public:
  enum class Verdict { kAdmitted, kClientFull, kFull };

  ConnectionCounts(std::size_t total, std::size_t per_client)
      : total_(total), per_client_(per_client), reserve_(total / 16) {}

  // Counts a new connection of `client` in, or says which limit it would
  // pass. `beyond_total`: the total may be passed, because a connection
  // that counts has just been told to close.
  Verdict admit(const std::string& client, bool beyond_total) {
    std::lock_guard lock(mutex_);
    std::size_t& mine = by_client_[client];
    const Verdict verdict = mine >= per_client_                ? Verdict::kClientFull
                            : open_ >= total_ && !beyond_total ? Verdict::kFull
                                                               : Verdict::kAdmitted;
    if (verdict != Verdict::kAdmitted) {
      if (mine == 0) by_client_.erase(client);
      return verdict;
    }
    ++open_;
    ++mine;
    return verdict;
  }

  // Counts out a connection that admit() took.
  void release(const std::string& client) {
    std::lock_guard lock(mutex_);
    --open_;
    if (auto found = by_client_.find(client); found != by_client_.end() && --found->second == 0)
      by_client_.erase(found);
  }

  // True when the open connections are within a sixteenth of the total:
  // from then on each new one makes room by closing an idle one.
  bool near_limit() {
    std::lock_guard lock(mutex_);
    return open_ + reserve_ >= total_;
  }

 private:
  const std::size_t total_;
  const std::size_t per_client_;
  const std::size_t reserve_;
  std::mutex mutex_;
  std::size_t open_ = 0;
  std::unordered_map<std::string, std::size_t> by_client_;
};

// The bytes that request bodies may hold at once, in all and by client.
// Thread-safe.
class BodyBudget {
 public:
  BodyBudget(std::size_t limit, std::size_t per_client) : limit_(limit), per_client_(per_client) {}

  // A share of the budget, given back when it dies.
  class Share {
   public:
    Share(BodyBudget& budget, std::string client, std::size_t bytes)
        : budget_(&budget), client_(std::move(client)), bytes_(bytes) {}
    Share(Share&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)),
          client_(std::move(other.client_)),
          bytes_(other.bytes_) {}
    Share& operator=(Share&&) = delete;
    ~Share() {
      if (budget_) budget_->give_back(client_, bytes_);
    }

   private:
    BodyBudget* budget_;
    std::string client_;
    std::size_t bytes_;
  };

  // A share of `bytes` for `client`, or nullopt when the budget, or the
  // client's part of it, cannot hold them.
  std::optional<Share> take(const std::string& client, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    std::size_t& mine = by_client_[client];
    if (bytes > limit_ - used_ || bytes > per_client_ - std::min(mine, per_client_)) {
      if (mine == 0) by_client_.erase(client);
      return std::nullopt;
    }
    used_ += bytes;
    mine += bytes;
    return Share(*this, client, bytes);
  }

 private:
  void give_back(const std::string& client, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    used_ -= bytes;
    if (auto found = by_client_.find(client);
        found != by_client_.end() && (found->second -= bytes) == 0)
      by_client_.erase(found);
  }

  const std::size_t limit_;
  const std::size_t per_client_;
  std::mutex mutex_;
  std::size_t used_ = 0;
  std::unordered_map<std::string, std::size_t> by_client_;
};

class Connection;

// The connections kept alive between requests, longest idle first, so that
// a service near its connection limit closes those before it refuses anyone.
// Each connection lives on its own event loop: this list only picks one, and
// the close is posted to the loop that owns it. Thread-safe.
class IdleConnections {
 public:
  // Lists `connection` as idle from now on; gives its ticket, never 0.
  std::uint64_t add(std::weak_ptr<Connection> connection) {
    std::lock_guard lock(mutex_);
    idle_.emplace(++last_ticket_, std::move(connection));
    return last_ticket_;
  }

  // Takes the connection of `ticket` off the list, if it is still there.
  void remove(std::uint64_t ticket) {
    std::lock_guard lock(mutex_);
    idle_.erase(ticket);
  }

  // Takes the longest idle connection still alive off the list, with its
  // ticket; a null connection when there is none.
  std::pair<std::uint64_t, std::shared_ptr<Connection>> take_oldest() {
    std::lock_guard lock(mutex_);
    while (!idle_.empty()) {
      auto oldest = idle_.begin();
      const std::uint64_t ticket = oldest->first;
      std::shared_ptr<Connection> connection = oldest->second.lock();
      idle_.erase(oldest);
      if (connection) return {ticket, std::move(connection)};
    }
    return {0, nullptr};
  }

 private:
  std::mutex mutex_;
  std::uint64_t last_ticket_ = 0;
  // By ticket, which grows: the first is the longest idle.
  std::map<std::uint64_t, std::weak_ptr<Connection>> idle_;
};

// A response body that a BodyFile fills piece by piece as the serializer asks
// for it, so that only one piece is in memory at a time.
struct FileBody {
  struct value_type {
    std::shared_ptr<BodyFile> file;
  };

  static std::uint64_t size(const value_type& body) { return body.file->size(); }

  class writer {
   public:
    using const_buffers_type = asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, const value_type& body)
        : file_(*body.file), left_(body.file->size()) {}

    void init(error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(error_code& ec) {
      ec = {};
      if (left_ == 0) return boost::none;
      const std::size_t wanted =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), left_));
      std::size_t got = 0;
      try {
        got = file_.read(std::span<char>(buffer_.data(), wanted));
      } catch (const std::exception& failure) {
        log_error(std::string("a file answer cannot be read: ") + failure.what());
      }
      // A file shorter than it said cannot fill the announced length: the
      // connection is closed rather than left waiting.
      if (got == 0) {
        ec = boost::system::errc::make_error_code(boost::system::errc::io_error);
        return boost::none;
      }
      left_ -= std::min<std::uint64_t>(got, left_);
      return std::make_pair(asio::const_buffer(buffer_.data(), got), left_ > 0);
    }

   private:
    BodyFile& file_;
    std::uint64_t left_;
    std::array<char, kFilePartBytes> buffer_;
  };
};

using FileResponse = http::response<FileBody>;

// One client connection: reads a request, answers it, and waits for the next
// while the client keeps the connection alive. Every handler runs on the
// connection's strand; a worker only computes the answer and posts it back.
// A connection the limits refused only answers 503 and closes.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // What a connection shares with the rest of the server.
  struct Shared {
    const HttpServerOptions& options;
    asio::thread_pool& workers;
    ConnectionCounts& counts;
    BodyBudget& budget;
    IdleConnections& idle;
    std::atomic<int>& refusals;
  };

  // `counted`: admit() counted it in, so it counts itself out when it dies;
  // else it is a refusal, counted among `shared.refusals`.
  Connection(tcp::socket socket, const Shared& shared, bool counted, std::string client_key,
             std::string client_address)
      : shared_(shared),
        options_(shared.options),
        counted_(counted),
        client_key_(std::move(client_key)),
        client_address_(std::move(client_address)),
        strand_(socket.get_executor()),
        socket_(std::move(socket)),
        timer_(strand_),
        accepted_(std::chrono::steady_clock::now()) {}

  ~Connection() {
    if (idle_ticket_) shared_.idle.remove(idle_ticket_);
    if (counted_)
      shared_.counts.release(client_key_);
    else
      --shared_.refusals;
  }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void start() {
    asio::dispatch(strand_, [self = shared_from_this()] { self->wait_for_request(); });
  }

  // Answers `refusal` before any request is read, then closes.
  void refuse(HttpResponse refusal) {
    asio::dispatch(strand_, [self = shared_from_this(), refusal = std::move(refusal)]() mutable {
      self->fail(std::move(refusal));
    });
  }

  // Closes the connection on its own strand if it is still the idle one that
  // `ticket` listed; one that is still writing the answer before it closes
  // once that is written.
  void close_idle(std::uint64_t ticket) {
    asio::post(strand_, [self = shared_from_this(), ticket] {
      if (self->idle_ticket_ != ticket) return;
      self->idle_ticket_ = 0;
      if (self->phase_ == Phase::kIdle) return self->close();
      self->keep_alive_ = false;
    });
  }

 private:
  // What the connection is doing, which decides what its deadline means.
  enum class Phase { kIdle, kReading, kHandling, kWriting, kLingering };

  void wait_for_request() {
    parser_.emplace();
    prepare_parser(*parser_);
    if (buffer_.size() > 0) return read_request();

    phase_ = Phase::kIdle;
    // A connection that never sent a request is held for less time than one
    // that is being kept alive between requests.
    arm_timer(served_ ? options_.idle_timeout : options_.head_timeout);
    socket_.async_read_some(buffer_.prepare(kFirstReadBytes),
                            [self = shared_from_this()](error_code ec, std::size_t bytes) {
                              self->buffer_.commit(bytes);
                              if (ec) return self->close();
                              self->read_request();
                            });
  }

  // The request's first byte is in the buffer: from now on its head has
  // head_timeout to arrive whole, and all of it request_timeout. A new
  // connection's first head counts from the connection's start, so that a
  // client that sends its first byte late gains no time.
  void read_request() {
    unlist_idle();
    phase_ = Phase::kReading;
    timed_out_ = false;
    first_byte_ = std::chrono::steady_clock::now();
    // A head that arrived whole with the first read (nearly every one does) is
    // parsed at once, with no further wait to time.
    error_code ec;
    const std::size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    if (ec != http::error::need_more) return on_header(ec);
    const auto head_from = served_ ? first_byte_ : accepted_;
    arm_timer(std::min(head_from + options_.head_timeout, first_byte_ + options_.request_timeout) -
              first_byte_);
    http::async_read_header(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(error_code ec) {
    if (timed_out_ || ec) return on_read_failure(ec);
    head_ = head_request(*parser_, client_address_);
    Screening screening = screen_head(*parser_, head_);
    if (screening.refusal) return fail(std::move(*screening.refusal));
    if (parser_->is_done()) return on_body({});
    std::optional<BodyBudget::Share> share = shared_.budget.take(client_key_, screening.body_bytes);
    if (share) body_share_.emplace(std::move(*share));
    if (!body_share_) {
      HttpResponse busy = http_failure(503, "Service Unavailable", origin_of(*parser_));
      busy.headers.emplace_back("Retry-After", "1");
      return fail(std::move(busy));
    }
    arm_timer(options_.request_timeout - (std::chrono::steady_clock::now() - first_byte_));
    http::async_read(
        socket_, buffer_, *parser_,
        [self = shared_from_this()](error_code ec, std::size_t) { self->on_body(ec); });
  }

  void on_body(error_code ec) {
    if (timed_out_ || ec) return on_read_failure(ec);
    disarm_timer();
    phase_ = Phase::kHandling;
    served_ = true;
    const auto& message = parser_->get();
    version_ = message.version();
    keep_alive_ = message.keep_alive();
    head_only_ = message.method() == http::verb::head;
    HttpRequest request = std::move(head_);
    head_ = HttpRequest();
    request.body = std::move(parser_->get().body());
    if (!may_block(request.target)) return write(dispatch(request));

    asio::post(shared_.workers, [self = shared_from_this(), request = std::move(request)] {
      HttpResponse response = dispatch(request);
      asio::post(self->strand_, [self, response = std::move(response)]() mutable {
        self->write(std::move(response));
      });
    });
  }

  void on_read_failure(error_code ec) {
    if (timed_out_) return fail(http_failure(408, "Request Timeout", origin_of(*parser_)));
    std::optional<HttpResponse> answer = read_failure(ec, *parser_);
    if (!answer) return close();
    fail(std::move(*answer));
  }

  // Answers a request that could not be read or taken, then closes the
  // connection.
  void fail(HttpResponse answer) {
    version_ = 11;
    keep_alive_ = false;
    head_only_ = false;
    write(std::move(answer));
  }

  void write(HttpResponse answer) {
    // The request is answered: its body no longer counts.
    body_share_.reset();
    phase_ = Phase::kWriting;
    // Listed from now on, so that the order of the list is the order in
    // which the answers went out.
    if (keep_alive_) idle_ticket_ = shared_.idle.add(weak_from_this());
    if (answer.file && !head_only_) return write_file(std::move(answer));
    response_.emplace();
    response_->version(version_);
    response_->result(static_cast<unsigned>(answer.status));
    for (auto& [name, value] : answer.headers) response_->insert(name, value);
    response_->keep_alive(keep_alive_);
    if (head_only_) {
      response_->content_length(answer.file ? answer.file->size() : answer.body.size());
    } else {
      response_->body() = std::move(answer.body);
      response_->prepare_payload();
    }
    arm_timer(options_.request_timeout);
    http::async_write(socket_, *response_, [self = shared_from_this()](error_code ec, std::size_t) {
      self->disarm_timer();
      if (ec) return self->close();
      self->written();
    });
  }

  // Writes a file answer a piece at a time; each piece must be taken within
  // request_timeout, so that a large file reaches a slow client whole.
  void write_file(HttpResponse answer) {
    file_response_ = std::make_unique<FileResponse>();
    file_response_->version(version_);
    file_response_->result(static_cast<unsigned>(answer.status));
    for (auto& [name, value] : answer.headers) file_response_->insert(name, value);
    file_response_->keep_alive(keep_alive_);
    file_response_->body().file = std::move(answer.file);
    file_response_->prepare_payload();
    file_serializer_ = std::make_unique<http::response_serializer<FileBody>>(*file_response_);
    write_file_part();
  }

  void write_file_part() {
    arm_timer(options_.request_timeout);
    http::async_write_some(socket_, *file_serializer_,
                           [self = shared_from_this()](error_code ec, std::size_t) {
                             if (ec) return self->close();
                             if (!self->file_serializer_->is_done()) return self->write_file_part();
                             self->disarm_timer();
                             // The file and what it holds go as soon as it is
                             // sent.
                             self->file_serializer_.reset();
                             self->file_response_.reset();
                             self->written();
                           });
  }

  void written() {
    if (!keep_alive_) return linger();
    wait_for_request();
  }

  void linger() {
    unlist_idle();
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
    unlist_idle();
    disarm_timer();
    // Lets go of the connection now rather than when the wait would end.
    ++timer_generation_;
    timer_waiting_ = false;
    timer_.cancel();
    body_share_.reset();
    error_code ignored;
    socket_.close(ignored);
  }

  void unlist_idle() {
    if (idle_ticket_ == 0) return;
    shared_.idle.remove(idle_ticket_);
    idle_ticket_ = 0;
  }

  // Sets the deadline `after` from now. The timer's wait moves only when the
  // deadline comes before it; a wait that ends early waits again for the
  // rest. So a connection kept alive does not re-arm its timer for every
  // request.
  void arm_timer(std::chrono::steady_clock::duration after) {
    deadline_ = std::chrono::steady_clock::now() + after;
    if (timer_waiting_ && timer_.expiry() <= deadline_) return;
    wait_for_deadline();
  }

  void wait_for_deadline() {
    timer_.expires_at(deadline_);
    timer_waiting_ = true;
    timer_.async_wait([self = shared_from_this(), armed = ++timer_generation_](error_code ec) {
      // A wait that a later one replaced.
      if (armed != self->timer_generation_) return;
      self->timer_waiting_ = false;
      if (ec || self->deadline_ == kNoDeadline) return;
      if (std::chrono::steady_clock::now() < self->deadline_) return self->wait_for_deadline();
      self->on_timeout();
    });
  }

  void disarm_timer() { deadline_ = kNoDeadline; }

  void on_timeout() {
    switch (phase_) {
      case Phase::kReading:
        // Stop the read; its handler answers 408. A cancel that comes while
        // the composed read is between two reads of its own (the last one's
        // handler queued on the strand) finds nothing to cancel, and the
        // read would go on with no deadline: so it is cancelled again until
        // its handler runs.
        timed_out_ = true;
        socket_.cancel();
        arm_timer(kCancelAgain);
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

  const Shared shared_;
  const HttpServerOptions& options_;
  const bool counted_;
  const std::string client_key_;
  const std::string client_address_;
  // The connection's strand, which its socket and timer use too.
  const asio::any_io_executor strand_;
  tcp::socket socket_;
  static constexpr std::chrono::steady_clock::time_point kNoDeadline =
      std::chrono::steady_clock::time_point::max();
  asio::steady_timer timer_;
  std::uint64_t timer_generation_ = 0;
  std::chrono::steady_clock::time_point deadline_ = kNoDeadline;
  // True while a wait of timer_ is pending.
  bool timer_waiting_ = false;
  Phase phase_ = Phase::kIdle;
  bool timed_out_ = false;
  // True once a request has been read whole.
  bool served_ = false;
  const std::chrono::steady_clock::time_point accepted_;
  std::chrono::steady_clock::time_point first_byte_;
  // The ticket of IdleConnections while the connection is listed there,
  // else 0.
  std::uint64_t idle_ticket_ = 0;

  beast::flat_buffer buffer_;
  std::optional<RequestParser> parser_;
  // The head of the request being read, as screen_head saw it.
  HttpRequest head_;
  std::optional<BodyBudget::Share> body_share_;
  unsigned version_ = 11;
  bool keep_alive_ = false;
  bool head_only_ = false;
  std::optional<http::response<http::string_body>> response_;
  // Only while a file answer is written: its piece buffer is large.
  std::unique_ptr<FileResponse> file_response_;
  std::unique_ptr<http::response_serializer<FileBody>> file_serializer_;
  std::array<char, 4096> discarded_;
};

}  // namespace

struct HttpServer::Impl {
  explicit Impl(HttpServerOptions server_options)
      : options(std::move(server_options)),
        counts(options.max_connections, options.max_connections_per_address),
        budget(options.body_budget_bytes, options.body_budget_per_address_bytes),
        contexts(make_contexts(options.io_threads)),
        workers(options.worker_threads) {}

  // One I/O context per thread: threads sharing one context contend on its
  // queue and its epoll descriptor, which costs more than the requests do.
  static std::vector<std::unique_ptr<asio::io_context>> make_contexts(int threads) {
    // Past eight loops a busy machine loses more to their wake-ups than it gains.
    if (threads <= 0) threads = std::clamp(usable_cpus(), 1, 8);
    std::vector<std::unique_ptr<asio::io_context>> made;
    for (int i = 0; i < threads; ++i) made.push_back(std::make_unique<asio::io_context>(1));
    return made;
  }

  // The contexts take new connections in turn.
  asio::io_context& next_context() { return *contexts[next_context_index++ % contexts.size()]; }

  void accept() {
    acceptor.async_accept(asio::make_strand(next_context()),
                          [this](error_code ec, tcp::socket socket) {
                            if (ec == asio::error::operation_aborted) return;
                            if (ec) {
                              accept_pause.expires_after(kAcceptRetryPause);
                              accept_pause.async_wait([this](error_code wait_error) {
                                if (!wait_error) accept();
                              });
                              return;
                            }
                            admit(std::move(socket));
                            accept();
                          });
  }

  // Serves a new connection, makes room for it by closing the longest idle
  // one when the service nears its limit, or answers 503 when nothing can be
  // freed.
  void admit(tcp::socket socket) {
    error_code peer_error;
    const tcp::endpoint peer = socket.remote_endpoint(peer_error);
    if (peer_error) {
      error_code ignored;
      socket.close(ignored);
      return;
    }
    const std::string address = client_ip(peer.address()).to_string();
    const std::string key = client_key(address);
    bool room_made = false;
    if (counts.near_limit()) {
      auto [ticket, oldest] = idle.take_oldest();
      if (oldest) {
        oldest->close_idle(ticket);
        room_made = true;
      }
    }
    const ConnectionCounts::Verdict verdict = counts.admit(key, room_made);
    if (verdict == ConnectionCounts::Verdict::kAdmitted) {
      std::make_shared<Connection>(std::move(socket), shared, true, key, address)->start();
      return;
    }
    if (refusals.fetch_add(1) >= kMaxRefusalsAnswering) {
      --refusals;
      error_code ignored;
      socket.close(ignored);
      return;
    }
    HttpResponse busy = http_failure(
        503,
        verdict == ConnectionCounts::Verdict::kClientFull
            ? "Слишком много соединений с этого адреса, повторите попытку через несколько секунд"
            : "Сервер занят: слишком много соединений, повторите попытку через несколько секунд",
        std::nullopt);
    busy.headers.emplace_back("Retry-After", "2");
    std::make_shared<Connection>(std::move(socket), shared, false, key, address)
        ->refuse(std::move(busy));
  }

  const HttpServerOptions options;
  // Declared before the I/O contexts: connections that die with them still
  // count themselves out and give their bodies' shares back.
  ConnectionCounts counts;
  BodyBudget budget;
  IdleConnections idle;
  std::atomic<int> refusals{0};
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::size_t next_context_index = 0;
  tcp::acceptor acceptor{*contexts.front()};
  asio::steady_timer accept_pause{*contexts.front()};
  asio::thread_pool workers;
  const Connection::Shared shared{options, workers, counts, budget, idle, refusals};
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
        } catch (const std::exception& fault) {
          log_error(std::string("fault on an event loop: ") + fault.what());
        } catch (...) {
          log_error("fault on an event loop: unknown exception");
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

int HttpServer::event_loops() const { return static_cast<int>(impl_->contexts.size()); }

int HttpServer::workers() const { return impl_->options.worker_threads; }

RequestReading read_request_bytes(std::string_view bytes, std::string_view client_address) {
  RequestReading reading;
  RequestParser parser;
  prepare_parser(parser);
  bool screened = false;
  for (;;) {
    if (parser.is_header_done() && !screened) {
      screened = true;
      Screening screening = screen_head(parser, head_request(parser, client_address));
      if (screening.refusal) {
        reading.outcome = RequestReading::Outcome::kRefused;
        reading.refusal = std::move(*screening.refusal);
        return reading;
      }
    }
    if (parser.is_done()) break;
    if (bytes.empty()) return reading;
    error_code ec;
    std::size_t used = parser.put(asio::buffer(bytes.data(), bytes.size()), ec);
    bytes.remove_prefix(used);
    if (ec == http::error::need_more) {
      if (used == 0) return reading;
      continue;
    }
    if (ec) {
      std::optional<HttpResponse> answer = read_failure(ec, parser);
      if (!answer) return reading;
      reading.outcome = RequestReading::Outcome::kRefused;
      reading.refusal = std::move(*answer);
      return reading;
    }
  }
  reading.outcome = RequestReading::Outcome::kRequest;
  reading.request = to_request(parser, client_address);
  return reading;
}
