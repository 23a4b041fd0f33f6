#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/command_runner.h"

// What one kind of request value may be before it stands in a command script.
// The tool reads a word that begins with "/" as an option, and answers an
// empty or option-like value by prompting for it, taking the next script line
// as the answer; so every value is refused before any run unless it is a
// plain word (or a plain quoted text) within the tool's length limit.
struct ScriptValue {
  // The field's name as a refusal shows it, in Russian.
  std::string_view label;
  // The most bytes of UTF-8 the value may hold.
  std::size_t max_bytes;
  Quoting quoting = Quoting::kBare;
  // True only where the tool takes the empty text as a value of its own
  // without prompting (a hub created without a password).
  bool may_be_empty = false;
  // When not zero, the most code points the value may hold (free texts the
  // tool stores as typed); the byte cap still applies.
  std::size_t max_chars = 0;
};

// The tool's limits for names (hubs, users, groups, cascade connections) and
// passwords are 255 bytes; host names as DNS has them.
inline constexpr ScriptValue kHubName{"Имя хаба", 255};
inline constexpr ScriptValue kHubPassword{"Пароль хаба", 255};
inline constexpr ScriptValue kNewHubPassword{"Пароль хаба", 255, Quoting::kBare, true};
inline constexpr ScriptValue kUserName{"Имя пользователя", 255};
inline constexpr ScriptValue kUserPassword{"Пароль пользователя", 255};
inline constexpr ScriptValue kGroupName{"Имя группы", 255};
// A session's name as SessionList prints it ("SID-ALICE-[L2TP]-4").
inline constexpr ScriptValue kSessionName{"Имя сеанса", 255};
// Full names and descriptions of users and groups: quoted free texts, empty
// for none.
inline constexpr ScriptValue kFullName{"Полное имя", 1020, Quoting::kQuoted, true, 255};
inline constexpr ScriptValue kDescription{"Описание", 1020, Quoting::kQuoted, true, 255};
inline constexpr ScriptValue kCascadeName{"Имя соединения", 255};
inline constexpr ScriptValue kCascadeHost{"Сервер назначения", 255};
inline constexpr ScriptValue kCascadeHub{"Хаб назначения", 255};
inline constexpr ScriptValue kCascadeUserName{"Пользователь на сервере назначения", 255};
inline constexpr ScriptValue kCascadePassword{"Пароль на сервере назначения", 255};
// The VPN server's dynamic DNS names are 3 to 31 characters, which its
// handlers count themselves; this bounds the bytes of 31 code points.
inline constexpr ScriptValue kDdnsHostname{"Имя хоста", 31 * 4};
inline constexpr ScriptValue kBridgeDevice{"Сетевое устройство", 255, Quoting::kQuoted};
inline constexpr ScriptValue kNewAdminPassword{"Новый пароль", 255};
// L2TP/IPsec's pre-shared key and the hub its users land in by default.
inline constexpr ScriptValue kIpsecPsk{"Общий ключ (PSK)", 255};
inline constexpr ScriptValue kIpsecDefaultHub{"Хаб по умолчанию", 255};
// The common name of a new self-signed server certificate: at most 64
// characters, as X.509 bounds it.
inline constexpr ScriptValue kCertCommonName{"Общее имя (CN)", 64 * 4, Quoting::kBare, false, 64};

// Refuses (throws ApiError 400 "Поле «{label}»: …", naming the first problem
// found) a value that is longer than `kind.max_bytes` (or, when set, than
// `kind.max_chars` code points, or is not UTF-8); empty or white space
// only (unless `kind.may_be_empty` and it is the empty text); begins with "/"
// once trimmed; or fails check_command_value in `kind.quoting` (the refusal
// then names the characters not allowed). Anything else
// passes unchanged. Pure and thread-safe.
void check_script_value(std::string_view value, const ScriptValue& kind);

// The range of a TCP or UDP port number, which body fields and path
// placeholders declare for their ports.
inline constexpr std::int64_t kMinPort = 1;
inline constexpr std::int64_t kMaxPort = 65535;
