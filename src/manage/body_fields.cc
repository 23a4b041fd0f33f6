#include "manage/body_fields.h"

#include <cstdint>

#include "core/api_error.h"

namespace {

const BodyJson* find_field(const BodyJson& body, std::string_view key) {
  if (!body.is_object()) return nullptr;
  auto it = body.find(key);
  return it == body.end() ? nullptr : &*it;
}

bool is_missing_value(const BodyJson& value) {
  switch (value.type()) {
    case BodyJson::value_t::null:
      return true;
    case BodyJson::value_t::boolean:
      return !value.get<bool>();
    case BodyJson::value_t::number_integer:
      return value.get<std::int64_t>() == 0;
    case BodyJson::value_t::number_unsigned:
      return value.get<std::uint64_t>() == 0;
    case BodyJson::value_t::number_float:
      return value.get<double>() == 0.0;
    case BodyJson::value_t::string:
      return value.get_ref<const std::string&>().empty();
    case BodyJson::value_t::array:
    case BodyJson::value_t::object:
      return value.empty();
    case BodyJson::value_t::binary:
    case BodyJson::value_t::discarded:
      return false;
  }
  return false;
}

}  // namespace

bool is_missing_field(const BodyJson& body, std::string_view key) {
  const BodyJson* value = find_field(body, key);
  return value == nullptr || is_missing_value(*value);
}

std::string field_text(const BodyJson& body, std::string_view key) {
  const BodyJson* value = find_field(body, key);
  if (value == nullptr || is_missing_value(*value)) return "";
  if (!value->is_string()) throw ApiError(400, "Поле " + std::string(key) + " должно быть строкой");
  return value->get<std::string>();
}
