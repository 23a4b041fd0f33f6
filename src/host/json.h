#pragma once

#include <nlohmann/json.hpp>

// Answers keep their keys in the order the handlers set them.
using Json = nlohmann::ordered_json;

// Serialises an answer as UTF-8, non-ASCII characters as they are. Invalid
// UTF-8 (which no answer should hold) becomes U+FFFD instead of throwing.
inline std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
