#pragma once

#include <nlohmann/json.hpp>

// Answers keep their keys in the order the handlers set them.
using Json = nlohmann::ordered_json;

// Request bodies are only looked up by key. ordered_json finds a key by linear
// search, so parsing an object of n keys into it costs n squared; the map-backed
// type keeps a large body cheap.
using BodyJson = nlohmann::json;

// Serialises an answer as UTF-8, non-ASCII characters as they are. Invalid
// UTF-8 (which no answer should hold) becomes U+FFFD instead of throwing.
inline std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
