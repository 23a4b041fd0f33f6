/*
 * Writes each HTTP/1.1 request as text, sends it over a socket of its own and lets Beast parse
 * what comes back. The verb methods of HttpClient all end in request(), which opens a
 * RawConnection, sends, and takes one reply from it. RawConnection keeps received bytes in
 * pending_ between calls, so several replies can be read in turn from one connection. There a
 * failed or timed-out read is an empty optional, which request() turns into an exception.
 */
#include "support/http_client.h"

#include <algorithm>
#include <boost/beast/http.hpp>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "support/raw_socket.h"

namespace http = boost::beast::http;

namespace {

// The four-iterator std::equal also compares lengths, so "Host" matches "HOST" but not "Hosts".
// The parameters are unsigned because std::tolower is undefined for the negative values a plain
// char may hold.
bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

// A deadline 5 ms in the past gives 0 rather than a negative wait of -5.
int milliseconds_until(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

std::string HttpReply::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return "";
}

bool HttpReply::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [name](const auto& field) { return same_name(field.first, name); });
}

Json HttpReply::json() const {
  Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) throw std::runtime_error("reply body is not JSON: " + body);
  return value;
}

std::string HttpReply::detail() const {
  Json value = json();
  // Checked before the lookup because operator[] on a non-const object would add a missing key as
  // null.
  if (!value.is_object() || !value.contains("detail"))
    throw std::runtime_error("reply has no detail: " + body);
  const Json& detail = value["detail"];
  return detail.is_string() ? detail.get<std::string>() : detail.dump();
}

HttpClient::HttpClient(std::uint16_t port) : port_(port) {}

void HttpClient::set_bearer(const std::string& token) {
  set_header("Authorization", "Bearer " + token);
}

void HttpClient::set_header(const std::string& name, const std::string& value) {
  for (auto& [key, old] : headers_) {
    if (same_name(key, name)) {
      old = value;
      return;
    }
  }
  headers_.emplace_back(name, value);
}

void HttpClient::set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

void HttpClient::set_source(std::string from) { from_ = std::move(from); }

HttpReply HttpClient::get(std::string_view target) const { return request("GET", target); }
HttpReply HttpClient::head(std::string_view target) const { return request("HEAD", target); }
HttpReply HttpClient::del(std::string_view target) const { return request("DELETE", target); }
HttpReply HttpClient::post(std::string_view target) const { return request("POST", target); }

HttpReply HttpClient::post(std::string_view target, const Json& body) const {
  return request("POST", target, body.dump());
}

HttpReply HttpClient::put(std::string_view target, const Json& body) const {
  return request("PUT", target, body.dump());
}

HttpReply HttpClient::request(std::string_view method, std::string_view target,
                              std::optional<std::string> body, const Headers& extra) const {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  text += "Host: 127.0.0.1:" + std::to_string(port_) + "\r\nConnection: close\r\n";
  // The lists are not merged, so a name in both goes out twice, the client's own value first.
  for (const Headers* list : {&headers_, &extra})
    for (const auto& [name, value] : *list) text += name + ": " + value + "\r\n";
  // An empty string still counts as a body and sends "Content-Length: 0"; only nullopt leaves both
  // lines out.
  if (body) {
    text += "Content-Type: application/json\r\n";
    text += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  }
  text += "\r\n";
  if (body) text += *body;

  RawConnection connection(port_, from_);
  // A refused request may be answered before all of it is sent.
  connection.send(text);
  std::optional<HttpReply> reply = connection.read_reply(timeout_, method == "HEAD");
  if (!reply)
    throw std::runtime_error("no reply to " + std::string(method) + " " + std::string(target));
  return *reply;
}

RawConnection::RawConnection(std::uint16_t port, const std::string& from)
    : fd_(connect_loopback(port, from)) {}

RawConnection::~RawConnection() { close_socket(fd_); }

bool RawConnection::send(std::string_view bytes) { return send_all(fd_, bytes); }

std::optional<HttpReply> RawConnection::read_reply(std::chrono::milliseconds timeout, bool head) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  http::response_parser<http::string_body> parser;
  parser.header_limit(1024 * 1024);
  parser.body_limit(boost::none);
  parser.eager(true);
  // A HEAD reply may state a Content-Length with no body after it; without skip the parser would
  // wait for those bytes.
  parser.skip(head);

  // Bytes stay pending until a whole reply is taken, so a read that times
  // out loses nothing for the next one.
  boost::system::error_code error;
  // How much of pending_ this call's parser has consumed. Each call starts a new parser at 0, so
  // after a timeout the kept bytes are parsed again from the beginning.
  std::size_t parsed = 0;
  while (!parser.is_done()) {
    if (parsed < pending_.size()) {
      std::size_t used = parser.put(
          boost::asio::buffer(pending_.data() + parsed, pending_.size() - parsed), error);
      parsed += used;
      if (error && error != http::error::need_more) return std::nullopt;
      // When nothing was consumed the parser needs a longer piece, so control falls through to
      // read more; the next put() gets the unconsumed bytes with the new ones appended.
      if (used > 0 || parser.is_done()) continue;
    }
    if (!wait_readable(fd_, milliseconds_until(deadline))) return std::nullopt;
    char chunk[16384];
    bool reset = false;
    const long got = receive_some(fd_, chunk, sizeof chunk, false, reset);
    if (got < 0) return std::nullopt;
    // A reply with neither a length nor chunking ends where the connection does, so end of stream
    // can complete it; in the middle of any other reply it is a failure.
    if (got == 0) {
      parser.put_eof(error);
      if (error || !parser.is_done()) return std::nullopt;
      break;
    }
    pending_.append(chunk, static_cast<std::size_t>(got));
  }
  // If pending_ holds 300 bytes and the reply took 200, the last 100 stay as the start of the next
  // reply.
  pending_.erase(0, parsed);

  http::response<http::string_body> message = parser.release();
  HttpReply reply;
  reply.status = static_cast<int>(message.result_int());
  for (const auto& field : message)
    reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  reply.body = std::move(message.body());
  return reply;
}

bool RawConnection::closed_by_peer(std::chrono::milliseconds timeout) {
  // Bytes left over from read_reply() already count as data from the peer, so the socket is not
  // consulted.
  if (!pending_.empty()) return false;
  if (!wait_readable(fd_, static_cast<int>(timeout.count()))) return false;
  char byte;
  bool reset = false;
  const long got = receive_some(fd_, &byte, 1, true, reset);
  return got == 0 || (got < 0 && reset);
}
