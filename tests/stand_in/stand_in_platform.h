#pragma once

// What the stand-in tool does differently on each platform.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The arguments as the real tool reads them (on Windows: split from the
// command line by the tool's own tokenizer), argv[0] first, in UTF-8.
std::vector<std::string> tool_arguments(int argc, char** argv);

// True when the program name holds a directory part.
bool started_by_path(std::string_view self);

// Everything on standard input, byte for byte.
std::string read_standard_input();

// Writes all of `bytes` to standard output or standard error.
void write_out(std::string_view bytes);
void write_err(std::string_view bytes);

// Never returns.
[[noreturn]] void hang();

// Starts a grandchild that holds the inherited outputs open and hangs; gives
// its process id, 0 when none started. `argv0` is the running program.
long start_hanging_grandchild(const std::string& argv0);

long own_process_id();

// Creates `path` holding `bytes`; false when it exists already. Throws
// std::filesystem::filesystem_error on any other failure.
bool create_new_file(const std::filesystem::path& path, std::string_view bytes);
