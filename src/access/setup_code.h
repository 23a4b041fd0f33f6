#pragma once

#include <string>
#include <string_view>

// The one-time setup code. While no password is stored, the first setup (and
// the sign-in that takes over a password set elsewhere) from an address other
// than the machine's own must show it: only someone who can read the
// service's log controls the machine. The code is written to the log when it
// is made; it is used up by the first password stored, and a new one is made
// by every factory reset. Thread-safe.

// Makes a new code (replacing the earlier one) and writes it to the log.
// Gives it in its written form, e.g. "ABCD-EFGH-JKLM". Throws
// std::system_error only when the kernel's random source cannot be read.
std::string issue_setup_code();

// The current code in its written form; empty once it is used up.
std::string current_setup_code();

// True when `offered` is the current code, read without regard to letter
// case, dashes and spaces. Takes the same time wherever the two first differ.
// False once the code is used up.
bool setup_code_matches(std::string_view offered);

// Uses the code up; no code is accepted until the next issue_setup_code().
void retire_setup_code();
