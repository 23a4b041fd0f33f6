#pragma once

// Helpers for the tables of requests the HTTP tests send:
//
//   expect_refusals(http, {
//       {"POST", "/api/softether/hubs", "{}", 422, "Поле «Имя хаба»: обязательное поле"},
//       {"DELETE", "/api/softether/hubs/a%20b", std::nullopt, 400},
//   });

#include <optional>
#include <string>
#include <vector>

#include "support/http_client.h"

// `method` on `target` with `body` as JSON text (nullptr: no body).
HttpReply send(const HttpClient& http, const char* method, const char* target, const char* body);

// `piece` `times` times over.
std::string repeat(const std::string& piece, int times);

// A request that must be refused before any tool run.
struct Refusal {
  const char* method;
  const char* target;
  // The body's JSON text; none: no body.
  std::optional<std::string> body;
  int status = 400;
  // The answer's detail; for a 422 the messages of its problems, one a line.
  // nullptr: not checked.
  const char* detail = nullptr;
};

// Sends each refusal in turn and checks its status and detail, naming the
// request in each failure.
void expect_refusals(const HttpClient& http, const std::vector<Refusal>& refusals);
