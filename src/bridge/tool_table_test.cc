#include "bridge/tool_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tool_fixture.h"

namespace {

using Cells = std::vector<std::string>;

// `text` with every line feed turned into CR LF, as the tool prints some
// outputs on some systems.
std::string with_cr_lf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::vector<std::string> starts(const Json& records, const char* key) {
  std::vector<std::string> names;
  for (const Json& record : records) names.push_back(record.at(key).get<std::string>());
  return names;
}

TEST(ReadTables, HeaderAndRulesByPlace) {
  // The property table, with a rule in its middle, and nothing else.
  const std::vector<ToolTable> tables = read_tables(tool_fixture("user_get_awkward_names"));
  ASSERT_EQ(1u, tables.size());
  EXPECT_EQ((Cells{"Item", "Value"}), tables[0].header);
  ASSERT_EQ(16u, tables[0].rows.size());
  EXPECT_EQ((Cells{"User Name", "Itembot"}), tables[0].rows[0]);
  // A bar inside a value stays in the value: the header says two columns.
  EXPECT_EQ((Cells{"Description", "--- | Item|Value"}), tables[0].rows[2]);
  EXPECT_EQ((Cells{"Created on", "2026-12-21 (Mon) 15:49:51"}), tables[0].rows[5]);

  // A settings table and, after a blank line and a title, the policy table
  // with its own header.
  const std::vector<ToolTable> cascade = read_tables(tool_fixture("cascade_get_online"));
  ASSERT_EQ(2u, cascade.size());
  EXPECT_EQ((Cells{"Item", "Value"}), cascade[0].header);
  EXPECT_EQ(19u, cascade[0].rows.size());
  EXPECT_EQ((Cells{"Policy name", "Simple description of policy", "Setting value"}),
            cascade[1].header);
  EXPECT_EQ((Cells{"MaxMac", "Maximum Number of MAC Addresses", "-"}), cascade[1].rows[9]);

  // An empty list is its header and rule alone.
  const std::vector<ToolTable> empty = read_tables(tool_fixture("user_list_empty"));
  ASSERT_EQ(1u, empty.size());
  EXPECT_EQ((Cells{"Item", "Value"}), empty[0].header);
  EXPECT_TRUE(empty[0].rows.empty());

  EXPECT_TRUE(read_tables(tool_fixture("hub_delete_missing")).empty());
  EXPECT_TRUE(read_tables("").empty());
}

TEST(ReadTables, CrLfReadsAsLineFeeds) {
  for (const char* name : {"user_list_awkward_names", "cascade_get_online", "bridge_list"}) {
    const std::string output = tool_fixture(name);
    const std::vector<ToolTable> plain = read_tables(output);
    const std::vector<ToolTable> cr_lf = read_tables(with_cr_lf(output));
    ASSERT_EQ(plain.size(), cr_lf.size()) << name;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      EXPECT_EQ(plain[i].header, cr_lf[i].header) << name;
      EXPECT_EQ(plain[i].rows, cr_lf[i].rows) << name;
    }
  }
}

TEST(ItemRecords, NamesLikeTablePartsAreRecordsOfTheirOwn) {
  const Json hubs = item_records(tool_fixture("hub_list_awkward_names"), "Virtual Hub Name");
  EXPECT_EQ((std::vector<std::string>{"a---b", "DEFAULT", "HUB2", "Item", "Items"}),
            starts(hubs, "Virtual Hub Name"));
  for (const Json& hub : hubs) EXPECT_EQ(13u, hub.size()) << hub.dump();
  EXPECT_EQ("1", hubs[2].at("Sessions"));

  const Json users = item_records(tool_fixture("user_list_awkward_names"), "User Name");
  EXPECT_EQ((std::vector<std::string>{"a---b", "alice", "Item", "Itembot"}),
            starts(users, "User Name"));
  for (const Json& user : users) EXPECT_EQ(10u, user.size()) << user.dump();
  // Each record keeps its own fields, empty ones included. A text of exactly
  // "---" is printed as dashes to the column's width.
  EXPECT_EQ("-----------------------", users[0].at("Full Name"));
  EXPECT_EQ("-----+-----", users[0].at("Description"));
  EXPECT_EQ("Alice", users[1].at("Full Name"));
  EXPECT_EQ("", users[1].at("Description"));
  EXPECT_EQ("Item", users[2].at("Description"));
  EXPECT_EQ("Item --- Bot", users[3].at("Full Name"));
  EXPECT_EQ("--- | Item|Value", users[3].at("Description"));

  EXPECT_EQ(Json::array(), item_records(tool_fixture("user_list_empty"), "User Name"));
  // A run's whole output: the selection prints no table.
  EXPECT_EQ(2u, item_records(tool_fixture("user_list"), "User Name").size());
}

TEST(ItemObject, OneTableOfTwoColumns) {
  const Json user = item_object(tool_fixture("user_get_awkward_names"));
  EXPECT_EQ(16u, user.size());
  EXPECT_EQ("Itembot", user.at("User Name"));
  EXPECT_EQ("0", user.at("Number of Logins"));
  // The policy table has three columns: its rows are no pairs.
  const Json cascade = item_object(tool_fixture("cascade_get_online"));
  EXPECT_EQ(19u, cascade.size());
  EXPECT_FALSE(cascade.contains("DHCPFilter"));
  EXPECT_EQ("HUB2", cascade.at("Destination VPN Server Virtual Hub Name"));
}

TEST(TableRows, RowsOfTheFirstTable) {
  EXPECT_EQ((std::vector<Cells>{{"1", "HUB2", "veth-tw0", "Error"}}),
            table_rows(tool_fixture("bridge_list")));
  EXPECT_EQ(std::vector<Cells>{}, table_rows(tool_fixture("bridge_list_empty")));
  EXPECT_EQ(std::vector<Cells>{}, table_rows(tool_fixture("bridge_device_list")));
}

// Maps "Full Name" to "realname" and "Num Logins" to "logins".
void map_user(Json& user, const std::string& key, const std::string& value) {
  if (key == "Full Name") user["realname"] = value;
  if (key == "Num Logins") user["logins"] = value;
}

TEST(GroupRecords, StartDefaultsThenMappedFields) {
  const Json users = group_records(tool_fixture("user_list_awkward_names"), "User Name", "name",
                                   Json{{"realname", "?"}}, map_user);
  // An empty value leaves the default in place.
  EXPECT_EQ(R"([{"name":"a---b","realname":"-----------------------","logins":"0"},)"
            R"({"name":"alice","realname":"Alice","logins":"0"},)"
            R"({"name":"Item","realname":"?","logins":"0"},)"
            R"({"name":"Itembot","realname":"Item --- Bot","logins":"0"}])",
            users.dump());
  EXPECT_EQ(Json::array(), group_records(tool_fixture("user_list_empty"), "User Name", "name",
                                         Json::object(), map_user));
}

}  // namespace
