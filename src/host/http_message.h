#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/body_file.h"

// One request and one answer as the dispatch layer sees them: plain values,
// free of any HTTP library.

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  // The request target as sent: the path, and a query string if any.
  std::string target;
  // In arrival order, values without surrounding white space.
  HeaderList headers;
  std::string body;
  // The peer's IP address as text ("127.0.0.1", "::1"); empty when unknown.
  std::string client_address;

  // The value of the first header named `name` in any letter case; nullopt
  // when there is none.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  // Content-Length is left to the server.
  HeaderList headers;
  std::string body;
  // When set, the body is this file instead of `body` (which stays empty),
  // written in pieces as the client takes them.
  std::shared_ptr<BodyFile> file = nullptr;

  // The value of the first header named `name` in any letter case; nullopt
  // when there is none.
  std::optional<std::string> header(std::string_view name) const;
};
