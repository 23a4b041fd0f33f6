#pragma once

#include <filesystem>
#include <string_view>

#include "core/json.h"

// The panel's own small state files beside the credential file (quotas, the
// public address, the policies turning users off made). Not thread-safe on the
// same path: callers order their own reads and saves.

// The state files' names in BASE_DIR.
inline constexpr std::string_view kQuotaFileName = ".quotas.json";
inline constexpr std::string_view kConnectionFileName = ".connection.json";
inline constexpr std::string_view kMadePoliciesFileName = ".made_policies.json";

// The JSON object in `path`; an empty object when the file is missing, cannot
// be read or does not hold a JSON object. Never throws.
BodyJson load_panel_file(const std::filesystem::path& path);

// Writes `value` to a new file beside `path` with mode 0600, flushes it and
// renames it over `path`, so a reader sees the old file or the new one.
// Throws std::system_error when it cannot, leaving the old file as it was.
void save_panel_file(const std::filesystem::path& path, const BodyJson& value);

// Removes what interrupted saves left beside the state files in BASE_DIR
// (remove_replace_leftovers); gives the number removed. Never fails.
int remove_panel_file_leftovers();
