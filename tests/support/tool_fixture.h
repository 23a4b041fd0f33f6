#pragma once

// The captured outputs of the real tool in tests/fixtures/vpncmd, read by the
// tests that check a reader against them:
//
//   Json hubs = parse_hub_list(tool_fixture("hub_list"));

#include <string>
#include <string_view>

// The bytes of tests/fixtures/vpncmd/{name}.stdout; throws std::runtime_error
// naming the file when it cannot be read.
std::string tool_fixture(std::string_view name);

// The exit code recorded in tests/fixtures/vpncmd/{name}.code.
int tool_fixture_code(std::string_view name);

// The bytes of tests/fixtures/{path}, for files the server itself writes
// (tests/fixtures/vpn_server); throws as tool_fixture does.
std::string fixture_file(std::string_view path);

// `rows` ("key|value" lines) as the tool prints a two-column list: its
// header and rule first. For hand-made cases beside the captured ones.
std::string listed(std::string_view rows);
