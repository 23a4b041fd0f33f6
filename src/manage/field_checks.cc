#include "manage/field_checks.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/api_error.h"
#include "core/clock.h"
#include "core/text.h"

namespace {

[[noreturn]] void refuse(std::string_view label, std::string_view why) {
  throw ApiError(400, "Поле «" + std::string(label) + "»: " + std::string(why));
}

}  // namespace

std::optional<std::uint32_t> parse_ipv4(std::string_view text) {
  std::uint32_t address = 0;
  int parts = 0;
  std::size_t at = 0;
  while (parts < 4) {
    std::size_t end = std::min(text.find('.', at), text.size());
    std::string_view part = text.substr(at, end - at);
    if (part.empty() || part.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
    address = address << 8 | value;
    ++parts;
    if (end == text.size()) break;
    at = end + 1;
  }
  if (parts != 4 || at > text.size() || text.find('.', at) != std::string_view::npos)
    return std::nullopt;
  return address;
}

std::string ipv4_text(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 255) + "." +
         std::to_string(address >> 8 & 255) + "." + std::to_string(address & 255);
}

bool is_network_mask(std::uint32_t mask) {
  std::uint32_t inverted = ~mask;
  return (inverted & (inverted + 1)) == 0;
}

std::uint32_t ipv4_value(std::string_view text, std::string_view label) {
  std::optional<std::uint32_t> address = parse_ipv4(text);
  if (!address) refuse(label, "ожидается IPv4-адрес вида 192.168.30.1");
  return *address;
}

std::optional<std::time_t> iso_seconds(std::string_view text) {
  if (text.size() < 17 || text.size() > 25) return std::nullopt;
  std::string t(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
  if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d%n", &year, &month, &day, &hour, &minute, &used) !=
          5 ||
      used != 16)
    return std::nullopt;
  std::string_view rest = std::string_view(t).substr(16);
  if (rest.starts_with(":")) {
    if (rest.size() < 3 || !std::isdigit(static_cast<unsigned char>(rest[1])) ||
        !std::isdigit(static_cast<unsigned char>(rest[2])))
      return std::nullopt;
    second = (rest[1] - '0') * 10 + (rest[2] - '0');
    rest = rest.substr(3);
  }
  long offset = 0;
  if (rest == "Z") {
    offset = 0;
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    int oh = 0, om = 0;
    for (int i : {1, 2, 4, 5})
      if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return std::nullopt;
    oh = (rest[1] - '0') * 10 + (rest[2] - '0');
    om = (rest[4] - '0') * 10 + (rest[5] - '0');
    if (oh > 14 || om > 59) return std::nullopt;
    offset = (oh * 3600L + om * 60L) * (rest[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  struct tm utc {};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour;
  utc.tm_min = minute;
  utc.tm_sec = second;
  return utc_seconds(utc) - offset;
}

std::optional<std::string> iso_to_tool_time(std::string_view text) {
  const std::optional<std::time_t> seconds = iso_seconds(text);
  if (!seconds) return std::nullopt;
  const std::tm local = local_time(*seconds).fields;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return std::string(buffer);
}

std::string tool_expiry(const BodyJson& value, std::string_view label) {
  if (value.is_null() || value.get_ref<const std::string&>().empty()) return "none";
  std::optional<std::string> local = iso_to_tool_time(value.get_ref<const std::string&>());
  if (!local) refuse(label, "ожидается дата и время с часовым поясом, 2000–2099 годы");
  return "\"" + *local + "\"";
}

Json past_expiry_warning(const BodyJson& value) {
  if (!value.is_string()) return nullptr;
  const std::optional<std::time_t> seconds = iso_seconds(value.get_ref<const std::string&>());
  if (!seconds || *seconds > std::time(nullptr)) return nullptr;
  return "Срок действия уже истёк: пользователь не сможет подключиться, пока срок не продлят";
}

Json weak_password_warning(std::string_view password, std::string_view label) {
  const std::size_t length = char_length(password);
  if (length == 0 || length >= kWeakPasswordLength) return nullptr;
  return std::string(label) + " короче " + std::to_string(kWeakPasswordLength) +
         " символов: такой пароль легко подобрать";
}

Json with_warning(Json answer, Json warning) {
  if (!warning.is_null()) answer["warning"] = std::move(warning);
  return answer;
}

std::string script_text(std::string_view text) {
  if (text.empty()) return "none";
  return "\"" + std::string(text) + "\"";
}

HubUserPath hub_user_path(const Request& request) {
  return {request.param("hub_name"), request.param("username")};
}
