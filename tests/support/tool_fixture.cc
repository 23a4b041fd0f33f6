#include "support/tool_fixture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read fixture " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string read_fixture_file(std::string_view name, std::string_view suffix) {
  return read_bytes(std::string(TARNWICK_FIXTURE_DIR) + "/" + std::string(name) +
                    std::string(suffix));
}

}  // namespace

std::string tool_fixture(std::string_view name) { return read_fixture_file(name, ".stdout"); }

int tool_fixture_code(std::string_view name) { return std::stoi(read_fixture_file(name, ".code")); }

std::string fixture_file(std::string_view path) {
  // TARNWICK_FIXTURE_DIR is tests/fixtures/vpncmd.
  return read_bytes(std::string(TARNWICK_FIXTURE_DIR) + "/../" + std::string(path));
}

std::string listed(std::string_view rows) { return "Item|Value\n----+-----\n" + std::string(rows); }
