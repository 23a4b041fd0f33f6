#pragma once

#include <string>
#include <string_view>

// The placeholder a secret is replaced with.
inline constexpr std::string_view kRedacted = "********";

// `text` with every secret a command script can hold replaced by kRedacted:
// the value after each "/PASSWORD:" (any letter case) up to the next white
// space, and the argument of the password-setting commands that take it
// bare ("SetHubPassword x", "ServerPasswordSet x"). The tool echoes every
// script line, passwords included, so its output passes through this before
// it leaves the runner; log lines do too. Pure, never fails.
std::string redact_secrets(std::string_view text);
