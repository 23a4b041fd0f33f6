#include "manage/users.h"

#include <gtest/gtest.h>

#include <string>

#include "support/tool_fixture.h"

namespace {

// What the tool prints for "UserList", after its banner, in a hub with two
// users.
constexpr const char* kUsers = R"(

VPN Server>Hub Alpha
Hub command - Select Virtual Hub to Manage
The Virtual Hub "Alpha" has been selected.
The command completed successfully.

VPN Server/Alpha>UserList
UserList command - Get List of Users
Item            |Value
----------------+-----------------------
User Name       |alice
Full Name       |
Group Name      |-
Description     |
Auth Method     |Password Authentication
Num Logins      |0
Last Login      |(None)
Expiration Date |No Expiration
Transfer Bytes  |0
Transfer Packets|0
----------------+-----------------------
User Name       |bob
Full Name       |Bob_Builder
Group Name      |-
Description     |
Auth Method     |Password Authentication
Num Logins      |0
Last Login      |(None)
Expiration Date |No Expiration
Transfer Bytes  |0
Transfer Packets|0
The command completed successfully.

VPN Server/Alpha>
)";

struct Case {
  const char* output;
  const char* entries;
};

TEST(UserListTest, ReadsEveryUserInPrintedOrder) {
  EXPECT_EQ(R"([{"username":"alice","num_logins":"0"},)"
            R"({"username":"bob","realname":"Bob_Builder","num_logins":"0"}])",
            parse_user_list(kUsers).dump());
}

TEST(UserListTest, Lines) {
  Case cases[] = {
      {"", "[]"},
      {"User Name|u", R"([{"username":"u"}])"},
      {"Full Name|x\nNum Logins|3\nUser Name|u", R"([{"username":"u"}])"},
      {"User Name|u\nUser Name|v\nNum Logins|007",
       R"([{"username":"u"},{"username":"v","num_logins":"007"}])"},
      // Only a lone hyphen stands for no name; an empty value leaves the key out.
      {"User Name|u\nFull Name|--", R"([{"username":"u","realname":"--"}])"},
      {"User Name|u\nFull Name|- x", R"([{"username":"u","realname":"- x"}])"},
      {"User Name|u\nFull Name|", R"([{"username":"u"}])"},
      // Fields keep the place of their first line and take the last value.
      {"User Name|u\nNum Logins|1\nFull Name|A\nNum Logins|2\nFull Name|-",
       R"([{"username":"u","num_logins":"2","realname":""}])"},
      {"User Name|u\nFull Name|Item Shop\nDescription|---",
       R"([{"username":"u","realname":"Item Shop"}])"},
      {"User Name|u\nFull Name|a---b", R"([{"username":"u","realname":"a---b"}])"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.entries, parse_user_list(listed(c.output)).dump()) << c.output;
}

TEST(UserListTest, NamesLikeTablePartsAreUsersOfTheirOwn) {
  // Each user with its own fields: none folds into the user before it.
  EXPECT_EQ(R"([{"username":"a---b","realname":"-----------------------","num_logins":"0"},)"
            R"({"username":"alice","realname":"Alice","num_logins":"0"},)"
            R"({"username":"Item","num_logins":"0"},)"
            R"({"username":"Itembot","realname":"Item --- Bot","num_logins":"0"}])",
            parse_user_list(tool_fixture("user_list_awkward_names")).dump());
}

}  // namespace
