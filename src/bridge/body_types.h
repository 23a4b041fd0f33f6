#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/script_values.h"
#include "core/json.h"

// A request body's declaration (its fields, their kinds, Russian labels, caps
// and the guard's kind for the texts that enter a script), the validation of a
// body against it, and its schema in the API description. Each area declares
// the bodies of its routes beside their handlers; the route table names them.
// Everything here is pure and thread-safe.

enum class FieldType {
  kText,         // a JSON string
  kTextOrNull,   // a JSON string or null (null stands for "none" of its own)
  kBoolean,      // true or false
  kInteger,      // a JSON integer that fits a signed 64-bit number
  kIntegerList,  // an array of such integers
};

enum class Presence {
  kRequired,  // a body without it is refused
  kDefault,   // absent, it takes the field's default_value
  kOptional,  // absent, it stays absent: the handler leaves that setting alone
};

// The inclusive range of an integer field (of each item for kIntegerList).
struct IntegerRange {
  std::int64_t minimum;
  std::int64_t maximum;
};

struct BodyField {
  // The JSON key, as programs send it.
  std::string key;
  // What the panel calls the field, in Russian: every refusal names it so,
  // and the API description shows it as the field's description.
  std::string label;
  FieldType type;
  Presence presence;
  // For Presence::kDefault: the value taken when the field is absent.
  Json default_value = nullptr;
  // For a text that enters a command script: the kind its handler holds it to
  // with check_script_value, which the schema shows as maxLength and, unless
  // it may be empty, minLength 1. Validation does not apply it, since some
  // handlers trim a text or name a missing one in their own words first.
  const ScriptValue* script_value = nullptr;
  // For an integer: the range validation holds it to.
  std::optional<IntegerRange> range = std::nullopt;
};

struct BodyType {
  // The name of the type, as the API description shows it.
  std::string name;
  // In the order refusals and the description list them.
  std::vector<BodyField> fields;
};

// JSON bodies nested deeper than this (arrays and objects) are refused as
// undecodable, so no later step ever walks an unbounded depth.
inline constexpr int kMaxJsonDepth = 64;

// Validates the raw request body `raw` against `type` and gives an object
// holding exactly the declared fields that are present or have a default;
// fields the type does not declare are dropped. Parsing costs n log n in the
// number of keys, however many the body holds.
// A body that is empty, not JSON, not an object, or whose fields are missing
// or of another JSON type (null included, except for kTextOrNull) throws
// ApiError 422 whose detail is the list of problems, each {"loc": ["body",
// key...], "msg": a Russian sentence naming the field by its label, "type":
// code}. An integer of the right type outside its range then throws ApiError
// 400 "Поле «{label}»: целое число от {minimum} до {maximum}".
BodyJson validate_body(const BodyType& type, std::string_view raw);

// The OpenAPI schema of `type`: an object schema with its properties (each
// with its label as the description, its default, caps and range) and the
// required ones.
Json body_schema(const BodyType& type);
