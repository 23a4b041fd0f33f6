#include "manage/server_status.h"

#include <array>
#include <utility>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "core/text.h"

namespace {

// Printed key and JSON key of each counter, in answer order.
constexpr std::array<std::pair<std::string_view, const char*>, 4> kCounters{{
    {"Number of Virtual Hubs", "virtual_hubs"},
    {"Number of Sessions", "sessions"},
    {"Number of Users", "users"},
    {"Number of Active Sockets", "active_sockets"},
}};

constexpr std::string_view kDefaultServerName = "localhost";

}  // namespace

Json parse_server_status(std::string_view output) {
  Json stats = Json::object();
  for (const auto& [printed, key] : kCounters) stats[key] = 0;
  for (std::string_view line : lines(trim(output))) {
    if (!is_table_line(line)) continue;
    std::vector<std::string> cells = split_cells(line);
    for (const auto& [printed, key] : kCounters)
      if (cells[0] == printed) stats[key] = digits_or_zero(cells[1]);
  }
  return stats;
}

std::optional<std::string> find_server_name(std::string_view output) {
  for (std::string_view line : lines(output))
    if (is_table_line(line) && line.find("Server Name") != std::string_view::npos)
      return split_cells(line)[1];
  return std::nullopt;
}

Json get_server_status_info(const Request&) {
  CommandResult status = run_as_admin("ServerStatusGet");
  if (status.code != 0)
    return {{"success", false},
            {"server_name", kDefaultServerName},
            {"running", false},
            {"stats", {{"virtual_hubs", 0}, {"sessions", 0}, {"users", 0}}}};

  Json stats = parse_server_status(status.stdout_text);
  std::string server_name(kDefaultServerName);
  CommandResult info = run_as_admin("ServerInfoGet");
  if (info.code == 0)
    if (std::optional<std::string> name = find_server_name(info.stdout_text)) server_name = *name;
  return {{"success", true}, {"server_name", server_name}, {"running", true}, {"stats", stats}};
}
