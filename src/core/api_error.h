#pragma once

#include <exception>
#include <string>
#include <utility>

#include "core/json.h"

// Ends the current request with `status` and the JSON body {"detail": detail}.
// The one way a handler (or check_command_value) fails a request; the host
// turns it into the answer. Any other exception becomes the plain-text 500.
// A positive `retry_after` (seconds) becomes the answer's Retry-After header,
// for 429 and 503.
class ApiError : public std::exception {
 public:
  ApiError(int status, Json detail, int retry_after = 0)
      : status_(status), retry_after_(retry_after), detail_(std::move(detail)) {}

  int status() const { return status_; }
  int retry_after() const { return retry_after_; }
  const Json& detail() const { return detail_; }
  const char* what() const noexcept override { return "ApiError"; }

 private:
  int status_;
  int retry_after_;
  Json detail_;
};
