#include "bridge/script_values.h"

#include <gtest/gtest.h>

#include <string>

#include "core/api_error.h"

namespace {

// The refusal's detail, or "" when the value passes.
std::string refusal(std::string_view value, const ScriptValue& kind) {
  try {
    check_script_value(value, kind);
    return "";
  } catch (const ApiError& e) {
    EXPECT_EQ(400, e.status());
    return e.detail().get<std::string>();
  }
}

TEST(ScriptValuesTest, NamesTheFieldAndTheFirstProblem) {
  constexpr ScriptValue kName{"Имя", 4};
  constexpr ScriptValue kQuoted{"Устройство", 8, Quoting::kQuoted};
  constexpr ScriptValue kOptional{"Пароль", 4, Quoting::kBare, true};
  EXPECT_EQ("", refusal("abcd", kName));
  EXPECT_EQ("Поле «Имя»: не более 4 байт", refusal("abcde", kName));
  // The length is judged before anything else, in bytes.
  EXPECT_EQ("Поле «Имя»: не более 4 байт", refusal("/ \"\n\xFF", kName));
  EXPECT_EQ("Поле «Имя»: не более 4 байт", refusal("яяя", kName));
  EXPECT_EQ("Поле «Имя»: значение не может быть пустым", refusal("", kName));
  EXPECT_EQ("Поле «Имя»: значение не может быть пустым", refusal("\t ", kName));
  EXPECT_EQ("Поле «Имя»: значение не может начинаться с «/»", refusal("/a", kName));
  EXPECT_EQ(
      "Поле «Имя»: недопустимые символы: нельзя пробел, двойную кавычку (\") и управляющие символы",
      refusal("a b", kName));
  EXPECT_EQ("Поле «Имя»: текст не в кодировке UTF-8", refusal("a\xC0\x8A", kName));
  EXPECT_EQ("", refusal("a/b", kName));

  EXPECT_EQ("", refusal("a b", kQuoted));
  EXPECT_EQ("Поле «Устройство»: значение не может начинаться с «/»", refusal(" /dev", kQuoted));
  EXPECT_EQ(
      "Поле «Устройство»: недопустимые символы: нельзя двойную кавычку (\") и управляющие символы",
      refusal("a\"b", kQuoted));

  EXPECT_EQ("", refusal("", kOptional));
  EXPECT_EQ("Поле «Пароль»: значение не может быть пустым", refusal(" ", kOptional));
  EXPECT_EQ("Поле «Пароль»: значение не может начинаться с «/»", refusal("/x", kOptional));
}

}  // namespace
