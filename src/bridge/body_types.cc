#include "bridge/body_types.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/api_error.h"

namespace {

Json problem(Json loc, std::string_view msg, std::string_view type) {
  return Json{{"loc", std::move(loc)}, {"msg", msg}, {"type", type}};
}

[[noreturn]] void refuse(Json problem) { throw ApiError(422, Json::array({std::move(problem)})); }

// The deepest nesting of arrays and objects in `raw`, counting brackets
// outside strings, up to `limit` + 1 (it stops there). One linear pass, so the
// parser that follows needs no callback: the callback parser of
// nlohmann-json rescans the parent after every closing bracket, which made a
// body of many empty objects cost seconds of CPU. On text that is not JSON the
// figure may be off, but never below the depth the parser would reach before
// it fails.
int nesting_depth(std::string_view raw, int limit) {
  int depth = 0;
  int deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) break;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

// The body as a JSON object, or the 422 that says why it is none.
BodyJson parse_object(std::string_view raw) {
  if (raw.empty())
    refuse(problem(Json::array({"body"}), "Тело запроса пусто: ожидается объект JSON", "missing"));
  if (nesting_depth(raw, kMaxJsonDepth) > kMaxJsonDepth)
    refuse(problem(Json::array({"body"}), "Тело запроса вложено слишком глубоко", "json_invalid"));
  BodyJson body = BodyJson::parse(raw, nullptr, /*allow_exceptions=*/false);
  if (body.is_discarded())
    refuse(problem(Json::array({"body"}), "Тело запроса не читается как JSON", "json_invalid"));
  if (!body.is_object())
    refuse(problem(Json::array({"body"}), "Тело запроса должно быть объектом JSON", "object_type"));
  return body;
}

bool is_integer(const BodyJson& value) {
  if (value.is_number_unsigned())
    return value.get<std::uint64_t>() <=
           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return value.is_number_integer();
}

bool has_type(const BodyJson& value, FieldType type) {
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

std::string_view type_problem(FieldType type) {
  switch (type) {
    case FieldType::kText:
    case FieldType::kTextOrNull:
      return "string_type";
    case FieldType::kBoolean:
      return "bool_type";
    case FieldType::kInteger:
      return "int_type";
    case FieldType::kIntegerList:
      return "list_type";
  }
  return "";
}

std::string_view expected(FieldType type) {
  switch (type) {
    case FieldType::kText:
      return "ожидается строка";
    case FieldType::kTextOrNull:
      return "ожидается строка или null";
    case FieldType::kBoolean:
      return "ожидается true или false";
    case FieldType::kInteger:
      return "ожидается целое число";
    case FieldType::kIntegerList:
      return "ожидается список целых чисел";
  }
  return "";
}

std::string about(const BodyField& field, std::string_view what) {
  return "Поле «" + field.label + "»: " + std::string(what);
}

// Throws the 400 for an integer of `field` outside its range.
void check_range(const BodyField& field, const BodyJson& value) {
  if (!field.range) return;
  const IntegerRange& range = *field.range;
  auto outside = [&](const BodyJson& number) {
    const std::int64_t n = number.get<std::int64_t>();
    return n < range.minimum || n > range.maximum;
  };
  const bool refused =
      value.is_array() ? std::any_of(value.begin(), value.end(), outside) : outside(value);
  if (refused)
    throw ApiError(400, about(field, "целое число от " + std::to_string(range.minimum) + " до " +
                                         std::to_string(range.maximum)));
}

Json schema_type(FieldType type) {
  switch (type) {
    case FieldType::kText:
      return "string";
    case FieldType::kTextOrNull:
      return Json::array({"string", "null"});
    case FieldType::kBoolean:
      return "boolean";
    case FieldType::kInteger:
      return "integer";
    case FieldType::kIntegerList:
      return "array";
  }
  return "";
}

}  // namespace

BodyJson validate_body(const BodyType& type, std::string_view raw) {
  BodyJson body = parse_object(raw);
  BodyJson result = BodyJson::object();
  Json problems = Json::array();
  for (const BodyField& field : type.fields) {
    auto found = body.find(field.key);
    if (found == body.end()) {
      if (field.presence == Presence::kRequired)
        problems.push_back(problem(Json::array({"body", field.key}),
                                   about(field, "обязательное поле"), "missing"));
      if (field.presence == Presence::kDefault) result[field.key] = field.default_value;
    } else if (!has_type(*found, field.type)) {
      problems.push_back(problem(Json::array({"body", field.key}),
                                 about(field, expected(field.type)), type_problem(field.type)));
    } else {
      result[field.key] = std::move(*found);
    }
  }
  if (!problems.empty()) throw ApiError(422, std::move(problems));
  for (const BodyField& field : type.fields) {
    auto held = result.find(field.key);
    if (held != result.end()) check_range(field, *held);
  }
  return result;
}

Json body_schema(const BodyType& type) {
  Json properties = Json::object();
  Json required = Json::array();
  for (const BodyField& field : type.fields) {
    Json property{{"type", schema_type(field.type)}, {"description", field.label}};
    if (field.script_value != nullptr) {
      if (!field.script_value->may_be_empty) property["minLength"] = 1;
      property["maxLength"] = field.script_value->max_bytes;
    }
    if (field.type == FieldType::kIntegerList) property["items"] = {{"type", "integer"}};
    if (field.range) {
      Json& bounded = field.type == FieldType::kIntegerList ? property["items"] : property;
      bounded["minimum"] = field.range->minimum;
      bounded["maximum"] = field.range->maximum;
    }
    if (field.presence == Presence::kRequired) required.push_back(field.key);
    if (field.presence == Presence::kDefault) property["default"] = field.default_value;
    properties[field.key] = std::move(property);
  }
  return Json{{"title", type.name},
              {"type", "object"},
              {"properties", std::move(properties)},
              {"required", std::move(required)}};
}
