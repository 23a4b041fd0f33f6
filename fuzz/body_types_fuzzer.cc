// Body validation on any bytes: the first byte picks one of the six body types
// or the free object, the rest is the raw body. Validation gives exactly the
// declared fields, each of its type, or the 422 with a list of problems, never
// another failure; and it accepts exactly the bodies that a plain JSON reading
// of the declaration accepts, with the same values.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/api_error.h"
#include "fuzz_check.h"
#include "host/body_types.h"
#include "tool_output.h"

namespace {

const BodyType* const kTypes[] = {&LOGIN_REQUEST, &INITIAL_SETUP_REQUEST, &CHANGE_PASSWORD_REQUEST,
                                  &DDNS_SETTINGS, &LOCAL_BRIDGE,          &CASCADE_CONNECTION};

// Deep enough that the depth limit of validation may be what refuses it.
bool may_be_too_deep(std::string_view raw) {
  int depth = 0;
  for (char c : raw) {
    if (c == '[' || c == '{') ++depth;
    if (depth >= kMaxJsonDepth / 2) return true;
  }
  return false;
}

bool has_type(const nlohmann::json& value, FieldType type) {
  switch (type) {
    case FieldType::kText:
      return value.is_string();
    case FieldType::kBoolean:
      return value.is_boolean();
    case FieldType::kInteger:
      return value.is_number_integer() &&
             (!value.is_number_unsigned() || value.get<std::uint64_t>() <= INT64_MAX);
  }
  return false;
}

void check_refusal(const ApiError& refusal) {
  FUZZ_CHECK(refusal.status() == 422);
  const Json& problems = refusal.detail();
  FUZZ_CHECK(problems.is_array() && !problems.empty());
  for (const Json& problem : problems) {
    FUZZ_CHECK(problem.is_object() && problem.contains("loc") && problem.contains("msg"));
    FUZZ_CHECK(problem["loc"].is_array() && problem["loc"][0] == "body");
  }
  FUZZ_CHECK(is_whole_utf8(problems));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t choice = data[0] % (std::size(kTypes) + 1);
  const std::string_view raw = as_bytes(data + 1, size - 1);

  const nlohmann::json plain = nlohmann::json::parse(raw, nullptr, /*allow_exceptions=*/false);
  const bool decidable = !may_be_too_deep(raw);

  if (choice == std::size(kTypes)) {
    try {
      const BodyJson body = validate_object_body(raw);
      FUZZ_CHECK(body.is_object());
      if (decidable) FUZZ_CHECK(plain.is_object() && body.size() == plain.size());
    } catch (const ApiError& refusal) {
      check_refusal(refusal);
      if (decidable) FUZZ_CHECK(!plain.is_object());
    }
    return 0;
  }

  const BodyType& type = *kTypes[choice];
  bool acceptable = plain.is_object();
  for (const BodyField& field : type.fields) {
    if (!acceptable) break;
    const auto found = plain.find(field.name);
    if (found == plain.end()) {
      acceptable = !field.default_value.is_null();
    } else {
      acceptable = has_type(*found, field.type);
    }
  }

  try {
    const BodyJson body = validate_body(type, raw);
    FUZZ_CHECK(body.is_object() && body.size() == type.fields.size());
    for (const BodyField& field : type.fields) {
      const auto held = body.find(field.name);
      FUZZ_CHECK(held != body.end());
      const BodyJson& value = *held;
      if (decidable) {
        const auto found = plain.find(field.name);
        const std::string expected =
            found == plain.end() ? field.default_value.dump() : found->dump();
        FUZZ_CHECK(value.dump() == expected);
      }
    }
    if (decidable) FUZZ_CHECK(acceptable);
  } catch (const ApiError& refusal) {
    check_refusal(refusal);
    if (decidable) FUZZ_CHECK(!acceptable);
  }
  return 0;
}
