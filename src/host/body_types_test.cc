#include "host/body_types.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/api_error.h"

namespace {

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

std::string check_object(std::string_view raw) {
  try {
    return validate_object_body(raw).dump();
  } catch (const ApiError& error) {
    return std::to_string(error.status()) + " " + error.detail()[0]["type"].get<std::string>();
  }
}

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(BodyTypesTest, TakesDeclaredFieldsAndDropsOthers) {
  EXPECT_EQ(R"({"password":"pw","setup_code":""})", check(LOGIN_REQUEST, R"({"password":"pw"})"));
  EXPECT_EQ(R"({"password":"pw","setup_code":""})",
            check(LOGIN_REQUEST, R"({"extra":1,"password":"pw"})"));
  EXPECT_EQ(R"({"password":"","setup_code":"C"})",
            check(INITIAL_SETUP_REQUEST, R"({"setup_code":"C","password":""})"));
  EXPECT_EQ(R"({"current_password":"a","new_password":"b"})",
            check(CHANGE_PASSWORD_REQUEST, R"({"new_password":"b","current_password":"a"})"));
  EXPECT_EQ(R"({"hub":"H","interface":"eth0"})",
            check(LOCAL_BRIDGE, R"({"interface":"eth0","hub":"H"})"));
}

TEST(BodyTypesTest, FillsDefaults) {
  EXPECT_EQ(R"({"enabled":true,"hostname":"a"})", check(DDNS_SETTINGS, R"({"hostname":"a"})"));
  EXPECT_EQ(R"({"enabled":false,"hostname":"a"})",
            check(DDNS_SETTINGS, R"({"enabled":false,"hostname":"a"})"));
  EXPECT_EQ(
      R"({"destination_hub":"D","host":"h","hub":"H","name":"c","password":"p","port":443,"username":"u"})",
      check(
          CASCADE_CONNECTION,
          R"({"name":"c","host":"h","username":"u","password":"p","hub":"H","destination_hub":"D"})"));
}

TEST(BodyTypesTest, RefusesMissingAndMistypedFields) {
  EXPECT_EQ("422 body.password:missing", check(LOGIN_REQUEST, "{}"));
  EXPECT_EQ("422 body.password:string_type", check(LOGIN_REQUEST, R"({"password":null})"));
  EXPECT_EQ("422 body.password:string_type", check(LOGIN_REQUEST, R"({"password":5})"));
  EXPECT_EQ("422 body.password:string_type", check(LOGIN_REQUEST, R"({"password":["a"]})"));
  EXPECT_EQ("422 body.current_password:missing body.new_password:missing",
            check(CHANGE_PASSWORD_REQUEST, "{}"));
  EXPECT_EQ("422 body.enabled:bool_type",
            check(DDNS_SETTINGS, R"({"hostname":"a","enabled":"yes"})"));
  EXPECT_EQ("422 body.enabled:bool_type", check(DDNS_SETTINGS, R"({"hostname":"a","enabled":1})"));
  EXPECT_EQ("422 body.hostname:missing body.enabled:bool_type",
            check(DDNS_SETTINGS, R"({"enabled":null})"));
  EXPECT_EQ(
      "422 body.name:missing body.host:missing body.username:missing body.password:missing "
      "body.hub:missing body.destination_hub:missing",
      check(CASCADE_CONNECTION, "{}"));
}

TEST(BodyTypesTest, TakesOnlyJsonIntegersInRange) {
  auto port = [](std::string_view value) {
    std::string body = R"({"name":"c","host":"h","username":"u","password":"p","hub":"H",)"
                       R"("destination_hub":"D","port":)" +
                       std::string(value) + "}";
    Json result = Json::parse(check(CASCADE_CONNECTION, body), nullptr, false);
    return result.is_discarded() ? check(CASCADE_CONNECTION, body) : result["port"].dump();
  };
  EXPECT_EQ("5555", port("5555"));
  EXPECT_EQ("-1", port("-1"));
  EXPECT_EQ("9223372036854775807", port("9223372036854775807"));
  EXPECT_EQ("-9223372036854775808", port("-9223372036854775808"));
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
  EXPECT_EQ("422 body:missing", check(LOGIN_REQUEST, ""));
  EXPECT_EQ("422 body:json_invalid", check(LOGIN_REQUEST, "password=pw"));
  EXPECT_EQ("422 body:json_invalid", check(LOGIN_REQUEST, R"({"password":"pw")"));
  EXPECT_EQ("422 body:json_invalid", check(LOGIN_REQUEST, "{\"password\":\"\xFF\"}"));
  EXPECT_EQ("422 body:object_type", check(LOGIN_REQUEST, "[]"));
  EXPECT_EQ("422 body:object_type", check(LOGIN_REQUEST, "null"));
  EXPECT_EQ("422 body:object_type", check(LOGIN_REQUEST, R"("pw")"));
}

TEST(BodyTypesTest, FreeObjectsPassAsTheyCame) {
  EXPECT_EQ(R"({"a":[null],"b":1})", check_object(R"({"b":1,"a":[null]})"));
  EXPECT_EQ("{}", check_object(" {} "));
  EXPECT_EQ("422 missing", check_object(""));
  EXPECT_EQ("422 object_type", check_object("[]"));
  EXPECT_EQ("422 object_type", check_object("5"));
  EXPECT_EQ("422 json_invalid", check_object("{"));
}

TEST(BodyTypesTest, RefusesNestingBeyondTheLimit) {
  EXPECT_EQ("422 object_type", check_object(nested_arrays(kMaxJsonDepth)));
  EXPECT_EQ("422 json_invalid", check_object(nested_arrays(kMaxJsonDepth + 1)));
  EXPECT_EQ("422 json_invalid", check_object(nested_arrays(400'000)));
  EXPECT_EQ("422 json_invalid", check_object(std::string(400'000, '[')));
  std::string deep_object = R"({"a":)" + nested_arrays(kMaxJsonDepth - 1) + "}";
  EXPECT_EQ(deep_object, check_object(deep_object));
  // Brackets inside strings, escaped quotes included, are no nesting.
  std::string quoted = R"({"a":")" + std::string(200, '[') + R"(\"{{{{","b":"\\"})";
  EXPECT_EQ(quoted, check_object(quoted));
}

TEST(BodyTypesTest, ParsesManyEmptyObjectsInLinearTime) {
  // 160k empty objects in one array: with a parser callback each "}" rescanned
  // the array, some 12 s of CPU (minutes under the sanitizers). A functional
  // bound, generous for a sanitized build on a busy machine.
  std::string body = R"({"a":[)";
  for (int i = 0; i < 160'000; ++i) body += i == 0 ? "{}" : ",{}";
  body += "]}";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ("422 body.password:missing", check(LOGIN_REQUEST, body));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(BodyTypesTest, DescribesItsSchema) {
  EXPECT_EQ(R"({"title":"DDNSSettings","type":"object","properties":{"hostname":)"
            R"({"type":"string","minLength":1,"maxLength":124},)"
            R"("enabled":{"type":"boolean","default":true}},"required":["hostname"]})",
            body_schema(DDNS_SETTINGS).dump());
  Json cascade = body_schema(CASCADE_CONNECTION);
  EXPECT_EQ(Json({{"type", "integer"}, {"minimum", 1}, {"maximum", 65535}, {"default", 443}}),
            cascade["properties"]["port"]);
  for (const char* name : {"name", "host", "username", "password", "hub", "destination_hub"})
    EXPECT_EQ(255, cascade["properties"][name]["maxLength"]) << name;
  EXPECT_EQ(6u, cascade["required"].size());
}

}  // namespace
