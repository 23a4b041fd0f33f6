#include "manage/cascades.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Json status_of(const std::string& raw) {
  Json entry = {{"name", "c"}};
  set_cascade_status(entry, raw);
  return entry;
}

TEST(CascadeStatusTest, ClassifiesInTableOrder) {
  struct Case {
    std::string raw, status, text, color;
  };
  const Case cases[] = {
      {"Online (Established)", "online", "Онлайн (подключено)", "#10b981"},
      {"ESTABLISHED", "online", "Онлайн (подключено)", "#10b981"},
      // The first test wins over a later one.
      {"online with error", "online", "Онлайн (подключено)", "#10b981"},
      {"Offline (Stopped)", "offline", "Офлайн (остановлен)", "#6b7280"},
      // Offline alone is no stop: it falls through to the last row.
      {"Offline", "error", "Offline", "#ef4444"},
      {"Error: Connect Failed", "error", "Error: Connect Failed", "#ef4444"},
      {"Auth FAILED", "error", "Auth FAILED", "#ef4444"},
      {"Offline, connecting", "connecting", "Соединение устанавливается...", "#f59e0b"},
      {"Starting", "connecting", "Соединение устанавливается...", "#f59e0b"},
      {"Retrying", "error", "Retrying", "#ef4444"},
      {"", "error", "", "#ef4444"},
  };
  for (const Case& c : cases) {
    Json expected = {{"name", "c"},
                     {"raw_status", c.raw},
                     {"status", c.status},
                     {"status_text", c.text},
                     {"status_color", c.color}};
    EXPECT_EQ(expected, status_of(c.raw)) << c.raw;
  }
}

TEST(CascadeStatusTest, SettingAgainKeepsPlaces) {
  Json entry = {{"name", "c"}};
  set_cascade_status(entry, "Offline (Stopped)");
  entry["destination_server"] = "x";
  set_cascade_status(entry, "Online");
  EXPECT_EQ(R"j({"name":"c","raw_status":"Online","status":"online",)j"
            R"j("status_text":"Онлайн (подключено)","status_color":"#10b981",)j"
            R"j("destination_server":"x"})j",
            entry.dump());
}

TEST(CascadeListTest, GroupsRecordsFromSettingName) {
  const char* output =
      "CascadeList command - Get List of Cascade Connections\n"
      "Item                  |Value\n"
      "----------------------+--------------------------\n"
      "Status                |Online\n"
      "Setting Name          |first\n"
      "Virtual Hub           |HUB2\n"
      "Status                |Offline (Stopped)\n"
      "Destination VPN Server|127.0.0.1 (Direct TCP/IP Connection)\n"
      "Unknown Key           |ignored\n"
      "----------------------+--------------------------\n"
      "  |-- rule in a cell  |x\n"
      "Setting Name          |second\n"
      "Setting Name          |first\n"
      "Status                |Online (has no Item)\n"
      "Virtual Hub           |a---b\n"
      "The command completed successfully.\n";
  Json expected = Json::array({
      {{"name", "first"},
       {"destination_hub", "HUB2"},
       {"raw_status", "Offline (Stopped)"},
       {"status", "offline"},
       {"status_text", "Офлайн (остановлен)"},
       {"status_color", "#6b7280"},
       {"destination_server", "127.0.0.1 (Direct TCP/IP Connection)"}},
      {{"name", "second"}},
      {{"name", "first"}},
  });
  EXPECT_EQ(expected, parse_cascade_list(output));
}

TEST(CascadeListTest, NothingListed) {
  EXPECT_EQ(Json::array(), parse_cascade_list(""));
  EXPECT_EQ(Json::array(), parse_cascade_list("CascadeList command - Get List\n"
                                              "The command completed successfully.\n"));
}

TEST(CascadeEnrichTest, DestinationAndUserFromSettings) {
  Json entry = {{"name", "c"}, {"destination_hub", "LISTED"}, {"raw_status", "Online"}};
  enrich_cascade_entry(entry,
                       "Item                                   |Value\n"
                       "---------------------------------------+-----\n"
                       "Destination VPN Server Host Name       |10.0.0.1\n"
                       "Destination VPN Server Virtual Hub Name|HUB2\n"
                       "Destination VPN Server Host Name       |127.0.0.1\n"
                       "User Authentication Type               |Standard Password\n"
                       "User Name                              |alice\n"
                       "Proxy User Name|Authentication Type|bob\n"
                       "User Name|\n");
  EXPECT_EQ(R"j({"name":"c","destination_hub":"HUB2","raw_status":"Online",)j"
            R"j("destination_host":"127.0.0.1","username":"alice"})j",
            entry.dump());
}

TEST(CascadeDetailTest, KeepsFirstPositionsAndLaterValues) {
  const char* output =
      "CascadeGet command - Get the Cascade Connection Setting\n"
      "Item                          |Value\n"
      "|------------------------------+---\n"
      "------------------------------+-----\n"
      "VPN Connection Setting Name   |c\n"
      "Destination VPN Server Port   |443\n"
      "  |-- begins with a rule after spaces|kept\n"
      "Only one cell |\n"
      "VPN Connection Setting Name   |d\n"
      "The command completed successfully.\n";
  EXPECT_EQ(R"j({"Item":"Value","VPN Connection Setting Name":"d",)j"
            R"j("Destination VPN Server Port":"443","-- begins with a rule after spaces":"kept"})j",
            parse_cascade_detail(output).dump());
  EXPECT_EQ(Json::object(), parse_cascade_detail(""));
}

TEST(CascadeDetailTest, LongOutputKeepsOrder) {
  std::string output;
  const int kKeys = 20000;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kKeys; ++i)
      output += "key " + std::to_string(i) + "|" + std::to_string(round) + "\n";
  Json details = parse_cascade_detail(output);
  ASSERT_EQ(static_cast<std::size_t>(kKeys), details.size());
  int i = 0;
  for (const auto& [key, value] : details.items()) {
    ASSERT_EQ("key " + std::to_string(i++), key);
    ASSERT_EQ("1", value);
  }
  EXPECT_EQ("1", details.at("key 19999"));
}

}  // namespace
