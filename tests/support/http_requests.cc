/*
 * Sends table-driven requests through an HttpClient and reports wrong answers as non-fatal gtest
 * expectations, so a mismatch in one row does not stop the rows after it.
 */
#include "support/http_requests.h"

#include <gtest/gtest.h>

HttpReply send(const HttpClient& http, const char* method, const char* target, const char* body) {
  // Tested first because a std::string cannot be built from a null pointer.
  if (body == nullptr) return http.request(method, target);
  return http.request(method, target, std::string(body));
}

std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

namespace {

// A 422 carries a list of problems as its detail: messages "a" and "b" give "a\nb", with no line
// end after the last.
std::string detail_text(const HttpReply& reply) {
  if (reply.status != 422) return reply.detail();
  const Json answer = reply.json();
  std::string lines;
  for (const Json& problem : answer["detail"])
    lines += (lines.empty() ? "" : "\n") + problem["msg"].get<std::string>();
  return lines;
}

}  // namespace

void expect_refusals(const HttpClient& http, const std::vector<Refusal>& refusals) {
  for (const Refusal& r : refusals) {
    HttpReply reply = http.request(r.method, r.target, r.body);
    const std::string request =
        std::string(r.method) + " " + r.target + " " + r.body.value_or("") + " -> " + reply.body;
    EXPECT_EQ(r.status, reply.status) << request;
    if (r.detail != nullptr) {
      EXPECT_EQ(r.detail, detail_text(reply)) << request;
    }
  }
}
