#include "bridge/body_types.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/api_error.h"

namespace {

constexpr ScriptValue kName{"Имя", 8};

// One field of each kind and presence.
const BodyType SAMPLE{"Sample",
                      {{"name", "Имя", FieldType::kText, Presence::kRequired, nullptr, &kName},
                       {"note", "Описание", FieldType::kText, Presence::kDefault, ""},
                       {"on", "Включено", FieldType::kBoolean, Presence::kDefault, true},
                       {"port", "Порт", FieldType::kInteger, Presence::kDefault, 443, nullptr,
                        IntegerRange{kMinPort, kMaxPort}},
                       {"expires", "Срок действия", FieldType::kTextOrNull, Presence::kOptional},
                       {"ports", "Порты UDP", FieldType::kIntegerList, Presence::kOptional, nullptr,
                        nullptr, IntegerRange{kMinPort, kMaxPort}}}};

// Takes any object, and nothing of it.
const BodyType ANYTHING{"Anything", {}};
const BodyType PASSWORD{"Password",
                        {{"password", "Пароль", FieldType::kText, Presence::kRequired}}};

// The validated body as JSON text, or "422" and each problem as loc:type.
std::string check(const BodyType& type, std::string_view raw) {
  try {
    return validate_body(type, raw).dump();
  } catch (const ApiError& error) {
    EXPECT_EQ(422, error.status());
    std::string line = "422";
    for (const Json& problem : error.detail()) {
      EXPECT_TRUE(problem["msg"].is_string());
      std::string loc;
      for (const Json& part : problem["loc"])
        loc += (loc.empty() ? "" : ".") + part.get<std::string>();
      line += " " + loc + ":" + problem["type"].get<std::string>();
    }
    return line;
  }
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(BodyTypesTest, TakesDeclaredFieldsFillsDefaultsAndDropsOthers) {
  EXPECT_EQ(R"({"name":"a","note":"","on":true,"port":443})", check(SAMPLE, R"({"name":"a"})"));
  EXPECT_EQ(R"({"name":"a","note":"","on":true,"port":443})",
            check(SAMPLE, R"({"extra":1,"name":"a"})"));
  EXPECT_EQ(
      R"({"expires":null,"name":"a","note":"n","on":false,"port":1,"ports":[1,65535]})",
      check(SAMPLE,
            R"({"ports":[1,65535],"port":1,"on":false,"note":"n","name":"a","expires":null})"));
  EXPECT_EQ(R"({"expires":"x","name":"","note":"","on":true,"port":443})",
            check(SAMPLE, R"({"name":"","expires":"x"})"));
}

TEST(BodyTypesTest, RefusesMissingAndMistypedFields) {
  EXPECT_EQ("422 body.password:missing", check(PASSWORD, "{}"));
  EXPECT_EQ("422 body.password:string_type", check(PASSWORD, R"({"password":null})"));
  EXPECT_EQ("422 body.password:string_type", check(PASSWORD, R"({"password":5})"));
  EXPECT_EQ("422 body.password:string_type", check(PASSWORD, R"({"password":["a"]})"));
  EXPECT_EQ("422 body.name:missing body.on:bool_type", check(SAMPLE, R"({"on":null})"));
  EXPECT_EQ("422 body.name:string_type body.on:bool_type body.expires:string_type",
            check(SAMPLE, R"({"name":{},"on":1,"expires":5})"));
  EXPECT_EQ("422 body.ports:list_type", check(SAMPLE, R"({"name":"a","ports":5})"));
  EXPECT_EQ("422 body.ports:list_type", check(SAMPLE, R"({"name":"a","ports":[1,"2"]})"));
}

// Each problem names the field by its label, its key beside it in loc.
TEST(BodyTypesTest, SaysWhatIsWrongInRussian) {
  try {
    validate_body(SAMPLE, R"({"on":"yes","port":"443","ports":[1.5],"expires":[]})");
    FAIL();
  } catch (const ApiError& error) {
    EXPECT_EQ(422, error.status());
    EXPECT_EQ(
        R"([{"loc":["body","name"],"msg":"Поле «Имя»: обязательное поле","type":"missing"},)"
        R"({"loc":["body","on"],"msg":"Поле «Включено»: ожидается true или false","type":"bool_type"},)"
        R"({"loc":["body","port"],"msg":"Поле «Порт»: ожидается целое число","type":"int_type"},)"
        R"({"loc":["body","expires"],"msg":"Поле «Срок действия»: ожидается строка или null",)"
        R"("type":"string_type"},)"
        R"({"loc":["body","ports"],"msg":"Поле «Порты UDP»: ожидается список целых чисел",)"
        R"("type":"list_type"}])",
        error.detail().dump());
  }
  for (auto [raw, msg] : std::initializer_list<std::pair<const char*, const char*>>{
           {"", "Тело запроса пусто: ожидается объект JSON"},
           {"{", "Тело запроса не читается как JSON"},
           {"[]", "Тело запроса должно быть объектом JSON"}}) {
    try {
      validate_body(SAMPLE, raw);
      ADD_FAILURE() << raw;
    } catch (const ApiError& error) {
      EXPECT_EQ(msg, error.detail()[0]["msg"]) << raw;
    }
  }
}

// A value of the right type out of its range is one 400 naming the field.
TEST(BodyTypesTest, RefusesIntegersOutOfRangeWith400) {
  auto refusal = [](std::string_view raw) {
    try {
      validate_body(SAMPLE, raw);
      return std::string("taken");
    } catch (const ApiError& error) {
      return std::to_string(error.status()) + " " + error.detail().get<std::string>();
    }
  };
  EXPECT_EQ("400 Поле «Порт»: целое число от 1 до 65535", refusal(R"({"name":"a","port":0})"));
  EXPECT_EQ("400 Поле «Порт»: целое число от 1 до 65535",
            refusal(R"({"name":"a","port":-9223372036854775808})"));
  EXPECT_EQ("400 Поле «Порты UDP»: целое число от 1 до 65535",
            refusal(R"({"name":"a","ports":[1,65536]})"));
  EXPECT_EQ("taken", refusal(R"({"name":"a","port":65535,"ports":[]})"));
}

TEST(BodyTypesTest, TakesOnlyJsonIntegers) {
  auto port = [](std::string_view value) {
    std::string body = R"({"name":"a","port":)" + std::string(value) + "}";
    Json result = Json::parse(check(SAMPLE, body), nullptr, false);
    return result.is_discarded() ? check(SAMPLE, body) : result["port"].dump();
  };
  EXPECT_EQ("5555", port("5555"));
  EXPECT_EQ("422 body.port:int_type", port("9223372036854775808"));
  EXPECT_EQ("422 body.port:int_type", port("100000000000000000000"));
  EXPECT_EQ("422 body.port:int_type", port("4.5"));
  EXPECT_EQ("422 body.port:int_type", port("443.0"));
  EXPECT_EQ("422 body.port:int_type", port("1e3"));
  EXPECT_EQ("422 body.port:int_type", port("\"443\""));
  EXPECT_EQ("422 body.port:int_type", port("true"));
  EXPECT_EQ("422 body.port:int_type", port("null"));
}

TEST(BodyTypesTest, RefusesBodiesThatAreNoObject) {
  EXPECT_EQ("422 body:missing", check(PASSWORD, ""));
  EXPECT_EQ("422 body:json_invalid", check(PASSWORD, "password=pw"));
  EXPECT_EQ("422 body:json_invalid", check(PASSWORD, R"({"password":"pw")"));
  EXPECT_EQ("422 body:json_invalid", check(PASSWORD, "{\"password\":\"\xFF\"}"));
  EXPECT_EQ("422 body:object_type", check(PASSWORD, "[]"));
  EXPECT_EQ("422 body:object_type", check(PASSWORD, "null"));
  EXPECT_EQ("422 body:object_type", check(PASSWORD, R"("pw")"));
}

TEST(BodyTypesTest, RefusesNestingBeyondTheLimit) {
  EXPECT_EQ("422 body:object_type", check(ANYTHING, nested_arrays(kMaxJsonDepth)));
  EXPECT_EQ("422 body:json_invalid", check(ANYTHING, nested_arrays(kMaxJsonDepth + 1)));
  EXPECT_EQ("422 body:json_invalid", check(ANYTHING, nested_arrays(400'000)));
  EXPECT_EQ("422 body:json_invalid", check(ANYTHING, std::string(400'000, '[')));
  std::string deep_object = R"({"a":)" + nested_arrays(kMaxJsonDepth - 1) + "}";
  EXPECT_EQ("{}", check(ANYTHING, deep_object));
  // Brackets inside strings, escaped quotes included, are no nesting.
  std::string quoted = R"({"a":")" + std::string(200, '[') + R"(\"{{{{","b":"\\"})";
  EXPECT_EQ("{}", check(ANYTHING, quoted));
}

TEST(BodyTypesTest, ParsesManyEmptyObjectsInLinearTime) {
  // 160k empty objects in one array: with a parser callback each "}" rescanned
  // the array, some 12 s of CPU (minutes under the sanitizers). A functional
  // bound, generous for a sanitized build on a busy machine.
  std::string body = R"({"a":[)";
  for (int i = 0; i < 160'000; ++i) body += i == 0 ? "{}" : ",{}";
  body += "]}";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ("422 body.password:missing", check(PASSWORD, body));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(BodyTypesTest, DescribesItsSchema) {
  const Json schema = body_schema(SAMPLE);
  EXPECT_EQ("Sample", schema["title"]);
  EXPECT_EQ(Json::array({"name"}), schema["required"]);
  const Json& fields = schema["properties"];
  EXPECT_EQ(R"({"type":"string","description":"Имя","minLength":1,"maxLength":8})",
            fields["name"].dump());
  EXPECT_EQ(R"({"type":"boolean","description":"Включено","default":true})", fields["on"].dump());
  EXPECT_EQ(R"({"type":"integer","description":"Порт","minimum":1,"maximum":65535,"default":443})",
            fields["port"].dump());
  EXPECT_EQ(R"({"type":["string","null"],"description":"Срок действия"})",
            fields["expires"].dump());
  EXPECT_EQ(
      R"({"type":"array","description":"Порты UDP","items":{"type":"integer","minimum":1,"maximum":65535}})",
      fields["ports"].dump());
}

}  // namespace
