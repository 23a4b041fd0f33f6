#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/script_values.h"
#include "core/json.h"

// The request body types: what each declares, how a body is validated against
// it, and its schema in the API description. Everything here is pure and
// thread-safe.

enum class FieldType {
  kText,     // a JSON string
  kBoolean,  // true or false
  kInteger,  // a JSON integer that fits a signed 64-bit number
};

struct BodyField {
  std::string name;
  FieldType type;
  // The value taken when the field is absent; null for a required field.
  Json default_value;
  // For a text that enters a command script: what the handler's guard
  // (check_script_value) admits, which the schema shows as maxLength (a bound
  // in bytes bounds the characters too) and, unless it may be empty,
  // minLength 1. Validation here does not apply it: the handler's 400 names
  // the field.
  const ScriptValue* script_value = nullptr;
  // For a port: the schema's minimum and maximum, which check_port applies.
  bool is_port = false;
};

struct BodyType {
  // The name of the type, as the API description shows it.
  std::string name;
  // In the order the handler's answer and the description list them.
  std::vector<BodyField> fields;
};

extern const BodyType LOGIN_REQUEST;
extern const BodyType INITIAL_SETUP_REQUEST;
extern const BodyType CHANGE_PASSWORD_REQUEST;
extern const BodyType DDNS_SETTINGS;
extern const BodyType LOCAL_BRIDGE;
extern const BodyType CASCADE_CONNECTION;
extern const BodyType ADMIN_IP_SETTINGS;
extern const BodyType IPSEC_SETTINGS;
extern const BodyType PROTOCOL_SWITCH;
extern const BodyType LISTENER;
extern const BodyType CERT_REGENERATION;
extern const BodyType CERT_IMPORT;
extern const BodyType SNAPSHOT_REQUEST;
extern const BodyType RESTORE_CONFIRMATION;

// JSON bodies nested deeper than this (arrays and objects) are refused as
// undecodable, so no later step ever walks an unbounded depth.
inline constexpr int kMaxJsonDepth = 64;

// Validates the raw request body `raw` against `type` and gives an object
// holding exactly the declared fields, absent optional
// ones set to their defaults; fields the type does not declare are dropped.
// Parsing costs n log n in the number of keys, however many the body holds.
// A body that is empty, not JSON, not an object, or whose fields are missing
// or of another JSON type (null included) throws ApiError 422 whose detail is
// the list of problems, each {"loc": ["body", field...], "msg": text, "type":
// code}.
BodyJson validate_body(const BodyType& type, std::string_view raw);

// Validates a free JSON object body: gives it as it came; anything but a JSON
// object throws ApiError 422 as validate_body() does.
BodyJson validate_object_body(std::string_view raw);

// The OpenAPI schema of `type`: an object schema with its properties, their
// defaults and the required ones.
Json body_schema(const BodyType& type);
