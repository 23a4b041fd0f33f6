#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A minimal blocking HTTP/1.1 client for the benchmarks: one request per
// connection ("Connection: close"), to 127.0.0.1 only.

struct HttpReply {
  int status = 0;
  std::string body;
};

// Sends `method` `target` with `body` (as JSON when not empty) and the bearer
// `token` when not empty, and reads the answer to its end. nullopt when the
// connection cannot be made or the answer is not HTTP.
std::optional<HttpReply> http_call(std::uint16_t port, std::string_view method,
                                   std::string_view target, std::string_view token = {},
                                   std::string_view body = {});
