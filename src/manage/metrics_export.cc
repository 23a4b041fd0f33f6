/*
 * Scrapes the VPN server through its command-line tool and writes the figures as Prometheus text.
 * The first run reads the server status and the hub list; the hub names found there drive a second
 * run that reads users, cascades and traffic hub by hub. The second run's sections arrive as one
 * flat list, which read_per_hub folds back into a record per hub, relying on each "Hub" section
 * coming before the readings that belong to it. Formatting is kept apart from running, and an
 * empty status text is the signal between them that the server is down.
 */
#include "manage/metrics_export.h"

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "access/admin_run.h"
#include "bridge/output.h"
#include "bridge/run_scope.h"
#include "bridge/tool_table.h"
#include "core/log.h"
#include "core/metrics.h"
#include "core/text.h"
#include "manage/tool_failure.h"
#include "manage/tool_reading.h"
#include "manage/tool_run.h"
#include "manage/tool_workspace.h"

namespace {

// Builds the label part of a sample, such as {hub="DEFAULT",direction="in"}, in the order given.
std::string labels(std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first) out += ",";
    first = false;
    // A raw quote, backslash or line break would break the sample line, so values are escaped; the
    // names are literals in this file and go in as they are.
    out += std::string(name) + "=\"" + escape_label_value(value) + "\"";
  }
  return out + "}";
}

// Collects the text. The format wants all lines of one metric in a single group, so call family
// once and write all its samples before the next family. That is why format_server_metrics walks
// the hubs anew for each metric instead of once for all.
class Writer {
 public:
  // Starts metric `name` with its help and type lines once.
  void family(std::string_view name, std::string_view type, std::string_view help) {
    out_ += "# HELP " + std::string(name) + " " + std::string(help) + "\n";
    out_ += "# TYPE " + std::string(name) + " " + std::string(type) + "\n";
  }
  void sample(std::string_view name, const std::string& label_text, std::uint64_t value) {
    out_ += std::string(name) + label_text + " " + std::to_string(value) + "\n";
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

// One hub's share of the second run. The defaults stand where a reading is missing: no users, no
// cascades and zero bytes.
struct HubFigures {
  std::string hub;
  Json users = Json::array();     // [{name, bytes, logins}]
  Json cascades = Json::array();  // [{name, online}]
  std::uint64_t in = 0, out = 0;
};

// Called by group_records for the key and value pairs of a user's record. Other keys are ignored,
// and a value that tool_number cannot read counts as 0.
void map_user(Json& user, const std::string& key, const std::string& v) {
  if (key == "Num Logins") user["logins"] = tool_number(v).value_or(0);
  if (key == "Transfer Bytes") user["bytes"] = tool_number(v).value_or(0);
}

void map_cascade(Json& link, const std::string& key, const std::string& v) {
  // Only the beginning is compared, so a status with further text after "Online" counts as up too.
  if (key == "Status") link["online"] = v.starts_with("Online");
}

// Walks the sections in order and keeps the current hub as state: a "Hub" section opens a record,
// and the readings after it fill the last record opened. Reordering the sections would credit
// figures to the wrong hub.
std::vector<HubFigures> read_per_hub(const std::vector<CommandOutput>& sections) {
  std::vector<HubFigures> hubs;
  bool selected = false;
  for (const CommandOutput& section : sections) {
    if (section.name == "Hub") {
      selected = section.code == 0;
      // The name is what follows the command word: "Hub DEFAULT" without "Hub" is " DEFAULT",
      // trimmed to "DEFAULT". A hub that could not be selected gets no record and so no samples.
      if (selected) hubs.push_back({std::string(trim(section.line.substr(section.name.size())))});
      continue;
    }
    // After a failed selection the tool still acts on the hub selected
    // before, whose figures are not this hub's.
    if (!selected || hubs.empty()) continue;
    HubFigures& hub = hubs.back();
    if (section.name == "UserList") {
      hub.users =
          group_records(section.text, "User Name", "name", {{"logins", 0}, {"bytes", 0}}, map_user);
    } else if (section.name == "CascadeList") {
      hub.cascades =
          group_records(section.text, "Setting Name", "name", {{"online", false}}, map_cascade);
    } else if (section.name == "StatusGet") {
      const Json status = item_object(section.text);
      // The tool lists unicast and broadcast bytes separately; the exported figure is their sum,
      // as in the server totals.
      hub.out = count_of(status, "Outgoing Unicast Total Size") +
                count_of(status, "Outgoing Broadcast Total Size");
      hub.in = count_of(status, "Incoming Unicast Total Size") +
               count_of(status, "Incoming Broadcast Total Size");
    }
  }
  return hubs;
}

}  // namespace

std::string format_server_metrics(std::string_view server_status, std::string_view hub_list,
                                  const std::vector<CommandOutput>& per_hub) {
  Writer w;
  w.family("tarnwick_vpn_up", "gauge", "Whether the VPN server answered this scrape.");
  // Stops after this one sample, so a server that is down shows no figures at all rather than
  // zeros that look like real readings.
  if (server_status.empty()) {
    w.sample("tarnwick_vpn_up", "", 0);
    return w.take();
  }
  w.sample("tarnwick_vpn_up", "", 1);
  const Json status = item_object(server_status);
  const std::pair<const char*, const char*> gauges[] = {
      {"tarnwick_vpn_hubs", "Number of Virtual Hubs"},
      {"tarnwick_vpn_sessions", "Number of Sessions"},
      {"tarnwick_vpn_users", "Number of Users"},
      {"tarnwick_vpn_active_sockets", "Number of Active Sockets"},
  };
  // The key serves both as the lookup in the status and as the end of the help text, as in "The
  // server's Number of Sessions."
  for (const auto& [name, key] : gauges) {
    w.family(name, "gauge", std::string("The server's ") + key + ".");
    w.sample(name, "", count_of(status, key));
  }
  w.family("tarnwick_vpn_traffic_bytes_total", "counter",
           "Bytes the server sent (out) and received (in) since it started.");
  w.sample("tarnwick_vpn_traffic_bytes_total", labels({{"direction", "in"}}),
           count_of(status, "Incoming Unicast Total Size") +
               count_of(status, "Incoming Broadcast Total Size"));
  w.sample("tarnwick_vpn_traffic_bytes_total", labels({{"direction", "out"}}),
           count_of(status, "Outgoing Unicast Total Size") +
               count_of(status, "Outgoing Broadcast Total Size"));

  // The defaults give each hub all three fields, so the loops below can read them even when the
  // tool left a line out.
  const Json hubs = group_records(hub_list, "Virtual Hub Name", "name",
                                  {{"online", false}, {"users", 0}, {"sessions", 0}},
                                  [](Json& hub, const std::string& key, const std::string& v) {
                                    // An exact match, unlike the prefix test for cascades in
                                    // map_cascade.
                                    if (key == "Status") hub["online"] = v == "Online";
                                    if (key == "Users") hub["users"] = tool_number(v).value_or(0);
                                    if (key == "Sessions")
                                      hub["sessions"] = tool_number(v).value_or(0);
                                  });
  w.family("tarnwick_vpn_hub_online", "gauge", "Whether the virtual hub is online.");
  for (const Json& hub : hubs)
    w.sample("tarnwick_vpn_hub_online", labels({{"hub", hub["name"].get<std::string>()}}),
             hub["online"] == true ? 1 : 0);
  w.family("tarnwick_vpn_hub_sessions", "gauge", "Sessions on the virtual hub.");
  for (const Json& hub : hubs)
    w.sample("tarnwick_vpn_hub_sessions", labels({{"hub", hub["name"].get<std::string>()}}),
             hub["sessions"].get<std::uint64_t>());
  w.family("tarnwick_vpn_hub_users", "gauge", "Users of the virtual hub.");
  for (const Json& hub : hubs)
    w.sample("tarnwick_vpn_hub_users", labels({{"hub", hub["name"].get<std::string>()}}),
             hub["users"].get<std::uint64_t>());

  // Parsed once and used by the four metrics that follow.
  const std::vector<HubFigures> figures = read_per_hub(per_hub);
  w.family("tarnwick_vpn_hub_traffic_bytes_total", "counter", "Bytes through the virtual hub.");
  for (const HubFigures& hub : figures) {
    w.sample("tarnwick_vpn_hub_traffic_bytes_total",
             labels({{"hub", hub.hub}, {"direction", "in"}}), hub.in);
    w.sample("tarnwick_vpn_hub_traffic_bytes_total",
             labels({{"hub", hub.hub}, {"direction", "out"}}), hub.out);
  }
  w.family("tarnwick_vpn_user_traffic_bytes_total", "counter",
           "Bytes the user has transferred, as the server counts them.");
  // The hub label is needed beside the user: two hubs may have users of the same name, and without
  // it their samples would be one series twice.
  for (const HubFigures& hub : figures)
    for (const Json& user : hub.users)
      w.sample("tarnwick_vpn_user_traffic_bytes_total",
               labels({{"hub", hub.hub}, {"user", user["name"].get<std::string>()}}),
               user["bytes"].get<std::uint64_t>());
  w.family("tarnwick_vpn_user_logins_total", "counter", "Logins of the user.");
  for (const HubFigures& hub : figures)
    for (const Json& user : hub.users)
      w.sample("tarnwick_vpn_user_logins_total",
               labels({{"hub", hub.hub}, {"user", user["name"].get<std::string>()}}),
               user["logins"].get<std::uint64_t>());
  w.family("tarnwick_vpn_cascade_up", "gauge", "Whether the cascade connection is established.");
  for (const HubFigures& hub : figures)
    for (const Json& link : hub.cascades)
      w.sample("tarnwick_vpn_cascade_up",
               labels({{"hub", hub.hub}, {"cascade", link["name"].get<std::string>()}}),
               link["online"] == true ? 1 : 0);
  return w.take();
}

std::string scrape_server_metrics() {
  // Three readings per hub, all on one session.
  HeavyRunScope heavy;
  try {
    const std::string script = "ServerStatusGet\nHubList";
    const CommandResult first = run_as_admin(script);
    // Both commands have to succeed. If either fails, the server is reported as down and the
    // reason goes to the log.
    if (!every_command_succeeded(script, first)) {
      log_error("metrics: " + tool_failure(first, {}).detail().get<std::string>());
      return format_server_metrics("", "", {});
    }
    const std::string status = command_text(first, "ServerStatusGet");
    const std::string hub_list = command_text(first, "HubList");
    std::vector<std::string> names;
    // No defaults and no mapping function, because only the names are wanted here;
    // format_server_metrics parses the same text again for the figures.
    for (const Json& hub :
         group_records(hub_list, "Virtual Hub Name", "name", Json::object(), nullptr)) {
      const std::string name = hub["name"].get<std::string>();
      // A name the script cannot carry whole is left out rather than split.
      if (name.find_first_of(" \"\n\r\t") != std::string::npos) continue;
      names.push_back(name);
    }
    // One run for every hub: each reading a script of its own ("Hub X" and
    // the command), so that one that fails does not keep the others from
    // being read.
    std::vector<CommandOutput> per_hub;
    // With no names there is nothing to select, and the second run is skipped.
    if (!names.empty()) {
      run_together_as_admin([&](const ScriptRun& run) {
        for (const std::string& name : names) {
          CommandResult reading =
              run_each_on_hub(run, name, {"UserList", "CascadeList", "StatusGet"});
          // Ends the whole run, not just this hub; the sections gathered from earlier hubs are
          // kept and still exported.
          if (reading.code == -1) {
            log_error("metrics: " + tool_failure(reading, {}).detail().get<std::string>());
            return;
          }
          if (reading.commands.empty()) return;
          // Appended in the order read, with each hub's sections together, which read_per_hub
          // depends on.
          for (CommandOutput& section : reading.commands) per_hub.push_back(std::move(section));
        }
      });
    }
    // Both commands succeeded by now, so an empty status text is replaced by a space:
    // format_server_metrics would otherwise take it for a server that is down.
    return format_server_metrics(status.empty() ? " " : status, hub_list, per_hub);
  } catch (const std::exception&) {
    // An exception in either run discards what was read and reports the server as down.
    return format_server_metrics("", "", {});
  }
}
