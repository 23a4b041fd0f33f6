#include "bridge/script_values.h"

#include <string>

#include "core/api_error.h"
#include "core/text.h"

namespace {

[[noreturn]] void refuse(std::string_view label, std::string_view reason) {
  throw ApiError(400, "Поле «" + std::string(label) + "»: " + std::string(reason));
}

}  // namespace

void check_script_value(std::string_view value, const ScriptValue& kind) {
  // The length first: a huge value is refused without walking it.
  if (value.size() > kind.max_bytes)
    refuse(kind.label, "не более " + std::to_string(kind.max_bytes) + " байт");
  if (kind.max_chars != 0 && (!is_valid_utf8(value) || char_length(value) > kind.max_chars))
    refuse(kind.label, "не более " + std::to_string(kind.max_chars) + " символов");
  if (!is_valid_utf8(value)) refuse(kind.label, "текст не в кодировке UTF-8");
  if (value.empty() && kind.may_be_empty) return;
  const std::string_view trimmed = trim(value);
  if (trimmed.empty()) refuse(kind.label, "значение не может быть пустым");
  if (trimmed.front() == '/') refuse(kind.label, "значение не может начинаться с «/»");
  // The refusal names what is not allowed, so a note with a quote can be
  // mended without guessing.
  if (!is_command_value(value, kind.quoting))
    refuse(kind.label, kind.quoting == Quoting::kBare
                           ? "недопустимые символы: нельзя пробел, двойную кавычку (\") и "
                             "управляющие символы"
                           : "недопустимые символы: нельзя двойную кавычку (\") и управляющие "
                             "символы");
}
