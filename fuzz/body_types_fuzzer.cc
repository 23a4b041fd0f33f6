// Body validation on any bytes: the first byte picks one of the body types the
// routes take, the rest is the raw body. Validation gives exactly the declared
// fields that are present or have a default, each of its type, or the 422 with
// a list of problems, or for an integer out of its range the 400; never
// another failure. It accepts exactly the bodies that a plain JSON reading of
// the declaration accepts, with the same values.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/body_types.h"
#include "core/api_error.h"
#include "fuzz_check.h"
#include "host/routes.h"
#include "tool_output.h"

namespace {

const std::vector<const BodyType*>& body_types() {
  static const std::vector<const BodyType*> types = [] {
    std::vector<const BodyType*> found;
    for (const Route& route : API_ROUTES)
      if (route.body && std::find(found.begin(), found.end(), route.body) == found.end())
        found.push_back(route.body);
    return found;
  }();
  return types;
}

// Deep enough that the depth limit of validation may be what refuses it.
bool may_be_too_deep(std::string_view raw) {
  int depth = 0;
  for (char c : raw) {
    if (c == '[' || c == '{') ++depth;
    if (depth >= kMaxJsonDepth / 2) return true;
  }
  return false;
}

bool is_integer(const nlohmann::json& value) {
  return value.is_number_integer() &&
         (!value.is_number_unsigned() || value.get<std::uint64_t>() <= INT64_MAX);
}

bool has_type(const nlohmann::json& value, FieldType type) {
  switch (type) {
    case FieldType::kText:
      return value.is_string();
    case FieldType::kTextOrNull:
      return value.is_string() || value.is_null();
    case FieldType::kBoolean:
      return value.is_boolean();
    case FieldType::kInteger:
      return is_integer(value);
    case FieldType::kIntegerList:
      return value.is_array() && std::all_of(value.begin(), value.end(), is_integer);
  }
  return false;
}

bool in_range(const nlohmann::json& value, const BodyField& field) {
  if (!field.range) return true;
  auto inside = [&](const nlohmann::json& n) {
    return n.get<std::int64_t>() >= field.range->minimum &&
           n.get<std::int64_t>() <= field.range->maximum;
  };
  return value.is_array() ? std::all_of(value.begin(), value.end(), inside) : inside(value);
}

void check_refusal(const ApiError& refusal, bool shape_ok) {
  if (refusal.status() == 400) {
    FUZZ_CHECK(shape_ok && refusal.detail().is_string());
    FUZZ_CHECK(is_whole_utf8(refusal.detail()));
    return;
  }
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
  const BodyType& type = *body_types()[data[0] % body_types().size()];
  const std::string_view raw = as_bytes(data + 1, size - 1);

  const nlohmann::json plain = nlohmann::json::parse(raw, nullptr, /*allow_exceptions=*/false);
  const bool decidable = !may_be_too_deep(raw);

  bool shape_ok = plain.is_object();
  bool ranges_ok = true;
  for (const BodyField& field : type.fields) {
    if (!shape_ok) break;
    const auto found = plain.find(field.key);
    if (found == plain.end()) {
      shape_ok = field.presence != Presence::kRequired;
    } else {
      shape_ok = has_type(*found, field.type);
      if (shape_ok) ranges_ok = ranges_ok && in_range(*found, field);
    }
  }

  try {
    const BodyJson body = validate_body(type, raw);
    for (const auto& item : body.items()) {
      // Clang before 16 lets no lambda capture a structured binding.
      const std::string& key = item.key();
      const BodyJson& value = item.value();
      const auto field = std::find_if(type.fields.begin(), type.fields.end(),
                                      [&](const BodyField& f) { return f.key == key; });
      FUZZ_CHECK(field != type.fields.end());
      if (decidable) {
        const auto found = plain.find(key);
        const std::string expected =
            found == plain.end() ? field->default_value.dump() : found->dump();
        FUZZ_CHECK(value.dump() == expected);
      }
    }
    for (const BodyField& field : type.fields)
      if (field.presence != Presence::kOptional) FUZZ_CHECK(body.contains(field.key));
    if (decidable) FUZZ_CHECK(shape_ok && ranges_ok);
  } catch (const ApiError& refusal) {
    check_refusal(refusal, !decidable || shape_ok);
    if (decidable) FUZZ_CHECK(!shape_ok || !ranges_ok);
  }
  return 0;
}
