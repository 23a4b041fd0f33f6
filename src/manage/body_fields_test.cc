#include "manage/body_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "core/api_error.h"

namespace {

// The 400 detail field_text gives for `body`'s key "password", or "" when it
// gives text.
std::string refusal(const Json& body) {
  try {
    field_text(body, "password");
    return "";
  } catch (const ApiError& error) {
    EXPECT_EQ(400, error.status());
    return error.detail().get<std::string>();
  }
}

TEST(BodyFieldsTest, MissingValues) {
  const char* missing[] = {
      R"({})",
      R"({"password": null})",
      R"({"password": false})",
      R"({"password": 0})",
      R"({"password": 0.0})",
      R"({"password": -0.0})",
      R"({"password": ""})",
      R"({"password": []})",
      R"({"password": {}})",
      R"({"other": "x"})",
  };
  for (const char* text : missing) {
    Json body = Json::parse(text);
    EXPECT_TRUE(is_missing_field(body, "password")) << text;
    EXPECT_EQ("", field_text(body, "password")) << text;
  }
  EXPECT_TRUE(is_missing_field(Json(), "password"));
  EXPECT_EQ("", field_text(Json(), "password"));
}

TEST(BodyFieldsTest, TextValues) {
  struct Case {
    const char* body;
    const char* text;
  } cases[] = {
      {R"({"password": "secret"})", "secret"}, {R"({"password": "   "})", "   "},
      {R"({"password": "пароль"})", "пароль"}, {R"({"password": "0"})", "0"},
      {R"({"password": "false"})", "false"},
  };
  for (const Case& c : cases) {
    Json body = Json::parse(c.body);
    EXPECT_FALSE(is_missing_field(body, "password")) << c.body;
    EXPECT_EQ(c.text, field_text(body, "password")) << c.body;
  }
}

// Values that are present but not text pass the required test and are then
// refused, so nothing but text ever reaches a script.
TEST(BodyFieldsTest, NonTextValuesAreRefused) {
  const char* present[] = {
      R"({"password": 5})",        R"({"password": -1})",
      R"({"password": 0.5})",      R"({"password": true})",
      R"({"password": ["a"]})",    R"({"password": [0]})",
      R"({"password": {"a": 1}})", R"({"password": 18446744073709551615})",
  };
  for (const char* text : present) {
    Json body = Json::parse(text);
    EXPECT_FALSE(is_missing_field(body, "password")) << text;
    EXPECT_EQ("Поле password должно быть строкой", refusal(body)) << text;
  }
}

}  // namespace
