#include "core/redact.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(RedactTest, PasswordsInEchoedScripts) {
  const std::pair<std::string, std::string> cases[] = {
      {"VPN Server>HubCreate BRANCH /PASSWORD:SecretHubPw9\nHubCreate command",
       "VPN Server>HubCreate BRANCH /PASSWORD:********\nHubCreate command"},
      {"UserPasswordSet u1 /PASSWORD:p@ss:w0rd", "UserPasswordSet u1 /PASSWORD:********"},
      {"CascadePasswordSet c1 /password:пароль /TYPE:standard",
       "CascadePasswordSet c1 /password:******** /TYPE:standard"},
      {"VPN Server/H1>SetHubPassword hubpw2b\n", "VPN Server/H1>SetHubPassword ********\n"},
      {"ServerPasswordSet  adminpw1", "ServerPasswordSet  ********"},
      {"serverpasswordset x\tServerPasswordSet /PASSWORD:y",
       "serverpasswordset ********\tServerPasswordSet /PASSWORD:********"},
      // Nothing to hide: an empty value, a command without its argument, a
      // word that only ends like a command.
      {"HubCreate H1 /PASSWORD:\n", "HubCreate H1 /PASSWORD:\n"},
      {"SetHubPassword\nPassword: ", "SetHubPassword\nPassword: "},
      {"NoSetHubPassword x", "NoSetHubPassword x"},
      // The title line the tool prints under the command holds no argument;
      // the command line above it does.
      {"VPN Server/H1>SetHubPassword hubpw2b\nSetHubPassword command - Set Virtual Hub "
       "Administrator Password\n",
       "VPN Server/H1>SetHubPassword ********\nSetHubPassword command - Set Virtual Hub "
       "Administrator Password\n"},
      {"ServerPasswordSet command - Set VPN Server Administrator Password",
       "ServerPasswordSet command - Set VPN Server Administrator Password"},
      {"", ""},
      {"/PASSWORD", "/PASSWORD"},
  };
  for (const auto& [text, redacted] : cases) EXPECT_EQ(redacted, redact_secrets(text)) << text;
}

}  // namespace
