#pragma once

#include <exception>
#include <string>
#include <utility>

#include "core/json.h"

// Ends the current request with `status` and the JSON body {"detail": detail}
// followed by the members of `extra` (an object; e.g. the tool's own text as
// "tool_output"). The one way a handler (or check_command_value) fails a
// request; the host turns it into the answer. Any other exception becomes the
// plain-text 500.
class ApiError : public std::exception {
 public:
  ApiError(int status, Json detail, Json extra = Json::object())
      : status_(status), detail_(std::move(detail)), extra_(std::move(extra)) {}

  int status() const { return status_; }
  const Json& detail() const { return detail_; }
  const Json& extra() const { return extra_; }
  const char* what() const noexcept override { return "ApiError"; }

 private:
  int status_;
  Json detail_;
  Json extra_;
};
