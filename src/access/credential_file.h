#pragma once

#include <optional>
#include <string>

// The credential file ENV_FILE: key=value lines holding the administrator
// password. Every call opens the file anew; reads and saves are ordered by one
// lock, and a save replaces the file in one step, so a read never sees half a
// file. Thread-safe.

// The stored password: the value of the first line that begins with
// "SERVER_PASSWORD=" or "ADMIN_PASSWORD=" (a SERVER_PASSWORD entry wins over an
// ADMIN_PASSWORD entry that stands before it); no password for an empty value,
// a missing or unreadable file. Never fails.
std::optional<std::string> load_server_password();

// load_server_password(), or the empty text when no password is stored.
std::string get_current_password();

// Rewrites the file with SERVER_PASSWORD set to `password`, carrying the other
// entries over. Throws std::runtime_error (or std::filesystem::filesystem_error)
// when the file cannot be written; the old file is then left as it was.
// `password` must not hold a line break (throws std::invalid_argument).
void save_server_password(const std::string& password);
