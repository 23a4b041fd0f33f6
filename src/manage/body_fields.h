#pragma once

#include <string>
#include <string_view>

#include "core/json.h"

// Reading the fields of a JSON body: a free one (an object whose keys a handler
// picks out itself) or one its body type has validated. Pure and thread-safe.

// True when `key` counts as missing from `body`: absent, or null, false, the
// number 0, "", [] or {}. A `body` that is not an object misses every key.
bool is_missing_field(const BodyJson& body, std::string_view key);

// The text of field `key`: "" when the field is missing, the string when it is
// a JSON string. Any other value (a non-zero number, true, a non-empty array or
// object) is refused with ApiError 400 "Поле {key} должно быть строкой", since
// a command script only ever takes text. The one accessor for a body's text
// fields: a validated body's text fields are strings, given as they are.
std::string field_text(const BodyJson& body, std::string_view key);
