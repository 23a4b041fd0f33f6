#pragma once

#include <optional>
#include <string>
#include <string_view>

// The credential file ENV_FILE: key=value lines holding the administrator
// password. Every call opens the file anew; reads and saves are ordered by one
// lock, and a save replaces the file in one step, so a read never sees half a
// file. Thread-safe.

// The stored password. Lines end at LF, CR LF or a lone CR and are matched
// untrimmed: the first line that begins with "SERVER_PASSWORD=" decides when
// there is one, otherwise the first that begins with "ADMIN_PASSWORD=". The
// value is what follows the "=" once the whole line is trimmed of white space;
// an empty value is no password. No password, too, for a missing or unreadable
// file or one that is not valid UTF-8. Never fails.
std::optional<std::string> load_server_password();

// load_server_password(), or the empty text when no password is stored.
std::string get_current_password();

// True when save_server_password takes `password` and get_current_password
// then gives it back unchanged: it holds no line break (LF, CR, VT, FF,
// U+001C-U+001E, U+0085, U+2028, U+2029) and does not end in white space.
bool can_store_password(std::string_view password);

// Rewrites the file with SERVER_PASSWORD set to `password` and without
// PENDING_SERVER_PASSWORD, carrying the other entries over (trimmed, one per key, in the order keys
// first appeared; a repeated key keeps its last value). Of an old file that cannot be read, nothing
// is carried over; of one that is not valid UTF-8, the entries of the lines before the first
// ill-formed one. The new file is written beside the old one with mode 0600, flushed to disk and
// renamed over it. Throws std::invalid_argument, writing nothing, when !can_store_password;
// std::system_error when the file cannot be written, leaving the old file as
// it was.
void save_server_password(const std::string& password);

// The password a change is about to give the VPN server: the value of the
// first line that begins with "PENDING_SERVER_PASSWORD=", read as
// load_server_password reads its line. It is written before the server
// changes and goes with the save of the changed password, so a start after a
// crash in between finds which of the two the server may hold. Never fails.
std::optional<std::string> load_pending_password();

// Rewrites the file with PENDING_SERVER_PASSWORD set to `password`, carrying
// the other entries over as save_server_password does, with its throws.
void save_pending_password(const std::string& password);

// Rewrites the file without PENDING_SERVER_PASSWORD, carrying the other
// entries over. Throws std::system_error when the file cannot be written.
void drop_pending_password();

// Why save_server_password would fail now, in the system's words; empty when
// a save can be tried: ENV_FILE is a regular file or absent, and its
// directory takes a new file (one is made and removed again to find out).
std::string save_obstacle();

// Removes what an interrupted save leaves beside ENV_FILE: regular files named
// like ENV_FILE followed by "." and six letters or digits (they may hold a
// password). Other files are left alone. Gives the number removed; never
// fails.
int remove_stale_temp_files();
