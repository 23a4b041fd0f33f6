#pragma once

#include <exception>
#include <string>
#include <utility>

#include "core/json.h"

// Ends the current request with `status` and the JSON body {"detail": detail}.
// The one way a handler (or check_command_value) fails a request; the host
// turns it into the answer. Any other exception becomes the plain-text 500.
class ApiError : public std::exception {
 public:
  ApiError(int status, Json detail) : status_(status), detail_(std::move(detail)) {}

  int status() const { return status_; }
  const Json& detail() const { return detail_; }
  const char* what() const noexcept override { return "ApiError"; }

 private:
  int status_;
  Json detail_;
};
