#pragma once

#include <exception>
#include <string>
#include <utility>

#include "core/json.h"

// Ends the current request with `status` and the JSON body {"detail": detail}
// followed by the members of extra() (e.g. the tool's own text as
// "tool_output"). The one way a handler (or check_command_value) fails a
// request; the host turns it into the answer. Any other exception becomes the
// plain-text 500. A positive `retry_after` (seconds) becomes the answer's
// Retry-After header, for 429 and 503.
class ApiError : public std::exception {
 public:
  ApiError(int status, Json detail, int retry_after = 0)
      : status_(status), retry_after_(retry_after), detail_(std::move(detail)) {}

  // `detail` with the members of `extra` (an object) after it.
  static ApiError with_members(int status, Json detail, Json extra) {
    ApiError error(status, std::move(detail));
    error.extra_ = std::move(extra);
    return error;
  }

  int status() const { return status_; }
  int retry_after() const { return retry_after_; }
  const Json& detail() const { return detail_; }
  // An object; empty unless made by with_members.
  const Json& extra() const { return extra_; }
  const char* what() const noexcept override { return "ApiError"; }

 private:
  int status_;
  int retry_after_;
  Json detail_;
  Json extra_ = Json::object();
};
